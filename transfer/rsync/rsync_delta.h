#pragma once
// The delta search and the delta job: the new file written as copy and
// literal commands against a signature, in the librsync delta format
// (big-endian magic 0x72730236, commands, END 0x00).
#include <cstdint>
#include <cstdio>

#include "transfer/rsync/rsync_job.h"
#include "transfer/rsync/rsync_signature.h"

const uint32_t kRsDeltaMagic = 0x72730236;

enum rs_op_kind { RS_KIND_END, RS_KIND_LITERAL, RS_KIND_SIGNATURE, RS_KIND_COPY, RS_KIND_CHECKSUM,
                  RS_KIND_RESERVED, RS_KIND_INSERT };

// One command byte: its kind, the length it carries itself (LITERAL 1..64),
// and the widths of its first and second parameter (0 for none).
struct rs_prototab_ent {
  rs_op_kind kind;
  int immediate;
  int len_1;
  int len_2;
};

// 0 for a COPY of a position and a length that are not negative; else logs
// "invalid length=..." or "invalid where=..." and gives 106.
int rs_check_copy(int64_t where, int64_t len);

// The 256 command bytes.
const rs_prototab_ent* rs_prototab();
const char* rs_op_kind_name(rs_op_kind kind);

// A job named "delta"; null when the signature is missing or its block length
// is negative or its strong-sum length outside 0..16. A block length of 0
// gives a delta of literals only.
rs_job_t* rs_delta_job(rs_signature_t* sig);
// Runs a delta job over two files; `out`, when given, receives the statistics.
int rs_delta_files(rs_signature_t* sig, FILE* new_file, FILE* delta_file, rs_job_stats* out);
