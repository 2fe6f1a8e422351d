#pragma once
// The engine's signature: the blocks of the server's copy with their sums,
// and the index the delta search looks them up in.
#include <cstddef>
#include <cstdint>

struct rs_job_stats;

struct sig_block_t {
  int32_t i;             // position in the signature, counted from 1
  uint32_t weak_sum;
  unsigned char strong_sum[16];
};

struct rs_target_t {
  uint16_t t;  // tag of the block's weak sum
  int32_t i;   // index into the blocks
};

struct rs_signature_t {
  int64_t flength;  // not used
  int32_t count;
  int32_t remainder;  // not used
  int32_t block_len;
  int32_t strong_sum_len;  // 0..16 bytes of the MD5 that count
  sig_block_t* block_sigs;
  int32_t* tag_table;  // 65,536 entries; -1 for no target with that tag
  rs_target_t* targets;  // count entries, sorted by tag
};

inline uint16_t rs_weak_tag(uint32_t weak) { return (uint16_t)(((weak & 0xFFFFu) + (weak >> 16)) & 0xFFFFu); }

// 0, or 102 when an allocation fails.
int rs_build_block_index(rs_signature_t* sig);
// 1 and the basis position in *where when a block of sig holds these bytes.
int rs_find_block(uint32_t weak, const unsigned char* buf, size_t len, const rs_signature_t* sig,
                  rs_job_stats* stats, int64_t* where);
void rs_signature_free(rs_signature_t* sig);
