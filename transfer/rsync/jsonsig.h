#pragma once
// The server's block list of a file ("blocksize", "blockinfo" with "index",
// "adler32" and "md5" per block) loaded for the delta search, and the hex
// helpers of the block records.
#include <cstdint>

#include "transfer/rsync/rsync_signature.h"

struct jsonsig_t {
  int32_t block_len;
  int32_t count;
  int32_t strong_sum_len;  // always 16
  sig_block_t* blocks;     // element k of "blockinfo" is block number k + 1
};

// Frees *sig, then loads the JSON text into a new *sig (left there, partly
// filled, when the load fails; free it with jsonsig_free either way).
int jsonsig_load(const char* json, jsonsig_t** sig);
int jsonsig_free(jsonsig_t** sig);

// Builds the engine's signature (blocks copied) and its block index.
int jsonsig_to_signature(const jsonsig_t* js, rs_signature_t** out);

int md5_to_hex(const unsigned char* sum16, char* out33);
int hex_to_bytes(const char* text, int length, unsigned char* out);
int weak_hex_to_u32(const char* text, int length, uint32_t* out);
uint32_t hex_to_u32(const char* text);
int u32_to_hex(uint32_t value, char* out9);
