#pragma once
// The delta of the local file against the server's block list, reduced to a
// flat list of block records: a copy record for each piece equal to a server
// block, a literal record (with its sums, followed by its bytes) for each new
// piece of at most one block.
//
// Block-delta file: an 8-byte header (block length, record count; u32
// little-endian each), then 41-byte records, each literal record followed at
// once by its piece's bytes.
#include <cstdint>
#include <cstdio>

#include "transfer/rsync/rsync_delta.h"

#pragma pack(push, 1)
struct block_delta_record {
  uint64_t pos;  // literal: bytes' position after the header (in memory: absolute); copy: basis position
  uint32_t len;
  unsigned char md5[16];
  unsigned char zero;
  char adler32[11];  // weak sum as unsigned decimal text, zero-terminated
  unsigned char literal;
};

struct block_list_entry {
  uint64_t offset;  // literal: absolute position of the bytes in the block-delta file; copy: basis position
  uint32_t length;
  char md5[33];
  char adler32[11];  // 8 lower-case hex digits
  uint8_t literal;
};
#pragma pack(pop)
static_assert(sizeof(block_delta_record) == 41, "a block-delta record is 41 bytes");

struct file_blocks {
  uint32_t block_len;
  uint32_t count;
  block_delta_record* records;
};

struct block_list {
  uint32_t block_len;
  uint32_t count;
  block_list_entry* entries;
};

#pragma pack(push, 1)
struct block_delta_ctx {
  FILE* in;     // basis or input file
  FILE* out;    // block-delta file being written
  FILE* delta;  // delta being converted
  rs_signature_t* sig;
  uint32_t records_read;
  uint64_t pos;  // conversion: bytes written after the header; reader: absolute read position
  unsigned char cmd;
  int64_t param1;
  int64_t param2;
  const rs_prototab_ent* cmd_ent;
  uint32_t header[2];  // block length, record count
  block_delta_record record;
  unsigned char* buf;  // reader's work buffer
  file_blocks* list;
};
#pragma pack(pop)

const uint32_t kBlockDeltaBufLen = 10485760;

int file_jsonsig_delta(const char* json, const wchar_t* new_file, const wchar_t* delta_file);
int file_jsonsig_block_delta(const char* json, const wchar_t* delta_file, const wchar_t* block_delta_file);
int file_block_delta_list(const wchar_t* block_delta_file, file_blocks** list);
int file_blocks_free(file_blocks** list);
int file_blocks_to_block_list(const file_blocks* list, block_list** out);
int block_list_free(block_list** out);
int rs_patch_buf(block_delta_ctx* ctx);
// Rebuilds the new file: copy records read from the basis, literal records
// from the block-delta file. The new file is replaced only when all went well.
int file_block_delta_patch(const wchar_t* basis_file, const wchar_t* block_delta_file, const wchar_t* new_file);
// Writes the server's block list as a binary signature file, laid out as the
// signature job writes the signature of the same file.
int file_jsonsig_signature(const char* json, const wchar_t* sig_file);
