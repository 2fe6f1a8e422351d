#pragma once
// The binary signature format: magic 0x72730136, block length and strong-sum
// length (4-byte big-endian integers each), then for every block its weak sum
// (4 bytes, big-endian) and the first strong-sum-length bytes of its MD5.
// The signature job writes it from a file, the load job reads it back into an
// engine signature; the upload itself works from the server's JSON list.
#include <cstdint>
#include <cstdio>

#include "transfer/rsync/rsync_job.h"
#include "transfer/rsync/rsync_signature.h"

const uint32_t kRsSigMagic = 0x72730136;
const int kRsSigHeaderLen = 12;
const int kRsSigBlockMaxLen = 20;

// The header's and one block's bytes, as every writer of the format lays
// them out; the block's length (4 + strong_sum_len) is returned.
void rs_sig_header_bytes(int32_t block_len, int32_t strong_sum_len, unsigned char out[kRsSigHeaderLen]);
int rs_sig_block_bytes(uint32_t weak, const unsigned char* strong, int32_t strong_sum_len,
                       unsigned char out[kRsSigBlockMaxLen]);

// A job named "signature" that reads a file and writes its signature; null
// for a block length below 1 or a strong-sum length outside 0..16.
rs_job_t* rs_signature_job(int block_len, int strong_sum_len);
// A job named "loadsig" that reads a signature into a new rs_signature_t
// handed out in *sig (the caller frees it with rs_signature_free; its block
// index is not built).
rs_job_t* rs_loadsig_job(rs_signature_t** sig);

int rs_signature_files(FILE* old_file, FILE* sig_file, int block_len, int strong_sum_len, rs_job_stats* out);
// *sig is null afterwards when the job held no signature.
int rs_loadsig_files(FILE* sig_file, rs_signature_t** sig, rs_job_stats* out);
