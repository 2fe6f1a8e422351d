/*
 * Parses the server's JSON block list into a jsonsig_t, copies it into an engine signature with
 * its block index, and converts sums between raw bytes, hex text and integers. jsonsig_load reads
 * "blocksize" and the "blockinfo" array and passes the array to loadBlocks. loadBlocks parses each
 * element's hex "adler32" and "md5" with weak_hex_to_u32 and hex_to_bytes.
 */
#include "transfer/rsync/jsonsig.h"

#include <cjson/cJSON.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "transfer/rsync/rsync_base.h"

namespace {

// Returns -1 for a non-hex character. hex_to_bytes treats that as 0, while hex_to_u32 rejects the
// whole text.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the elements of "blockinfo" into sig->blocks.
int loadBlocks(const cJSON* info, jsonsig_t* sig) {
  int k = 0;
  const cJSON* element = nullptr;
  cJSON_ArrayForEach(element, info) {
    // count is the size of the same array, so elements are only cut off here if the array and
    // count disagree.
    if (k >= sig->count) break;
    if (rs_stop_requested()) return RSYNC_INTERNAL_ERROR;
    const cJSON* index = cJSON_GetObjectItem(element, "index");
    const cJSON* weak = cJSON_GetObjectItem(element, "adler32");
    const cJSON* md5 = cJSON_GetObjectItem(element, "md5");
    // "index" must be present, but its value is never read; block numbers come from the element's
    // position.
    if (!index || !cJSON_IsString(weak) || !cJSON_IsString(md5)) return RSYNC_INTERNAL_ERROR;
    sig_block_t& b = sig->blocks[k];
    b.i = k + 1;
    const char* weak_text = weak->valuestring;
    if (weak_hex_to_u32(weak_text, (int)strlen(weak_text), &b.weak_sum) != 0) return RSYNC_INTERNAL_ERROR;
    // Each block's strong sum starts zeroed: a short "md5" fills only its
    // leading bytes.
    unsigned char strong[16] = {0};
    const char* md5_text = md5->valuestring;
    const int r = hex_to_bytes(md5_text, (int)strlen(md5_text), strong);
    if (r != 0) return r;
    memcpy(b.strong_sum, strong, 16);
    k++;
  }
  return 0;
}

}  // namespace

int jsonsig_load(const char* json, jsonsig_t** sig) {
  if (!json || !sig) return RSYNC_PARAM_ERROR;
  jsonsig_free(sig);
  jsonsig_t* s = static_cast<jsonsig_t*>(rs_alloc_zeroed(sizeof(jsonsig_t), "jsonsig_t"));
  if (!s) return RSYNC_MEM_ERROR;
  // The strong sum length is fixed at 16 bytes, whatever the JSON holds.
  s->strong_sum_len = 16;
  *sig = s;
  cJSON* root = cJSON_Parse(json);
  // Stays RSYNC_INTERNAL_ERROR when the text does not parse or lacks either key.
  int result = RSYNC_INTERNAL_ERROR;
  const cJSON* size = root ? cJSON_GetObjectItem(root, "blocksize") : nullptr;
  const cJSON* info = root ? cJSON_GetObjectItem(root, "blockinfo") : nullptr;
  if (size && info) {
    s->block_len = cJSON_IsNumber(size) ? size->valueint : 0;
    s->count = cJSON_GetArraySize(info);
    if (s->block_len <= 0) {
      // A block length that is no number, or not positive, would never let
      // the literal conversion advance.
      rs_error("unreasonable block_len %d in signature", s->block_len);
      result = RSYNC_PARAM_ERROR;
    } else if (!(s->blocks = static_cast<sig_block_t*>(
                     rs_alloc_zeroed(sizeof(sig_block_t) * (size_t)s->count, "sig_block_t")))) {
      result = RSYNC_MEM_ERROR;
    } else {
      result = loadBlocks(info, s);
    }
  }
  cJSON_Delete(root);
  return result;
}

int jsonsig_free(jsonsig_t** sig) {
  if (!sig || !*sig) return 0;
  free((*sig)->blocks);
  free(*sig);
  *sig = nullptr;
  return 0;
}

int jsonsig_to_signature(const jsonsig_t* js, rs_signature_t** out) {
  *out = nullptr;
  rs_signature_t* sig = static_cast<rs_signature_t*>(rs_alloc_zeroed(sizeof(rs_signature_t), "rs_signature_t"));
  if (!sig) return RSYNC_INTERNAL_ERROR;
  *out = sig;
  sig->block_len = js->block_len;
  sig->count = js->count;
  sig->strong_sum_len = js->strong_sum_len;
  sig->block_sigs = static_cast<sig_block_t*>(
      rs_alloc_zeroed(sizeof(sig_block_t) * (size_t)(js->count > 0 ? js->count : 0), "sig_block_t"));
  if (!sig->block_sigs) return RSYNC_INTERNAL_ERROR;
  for (int32_t k = 0; k < js->count; k++) {
    // A stop here reports RSYNC_CORRUPT, where the other loops report RSYNC_INTERNAL_ERROR.
    if (rs_stop_requested()) return RSYNC_CORRUPT;
    sig->block_sigs[k] = js->blocks[k];
  }
  return rs_build_block_index(sig);
}

int md5_to_hex(const unsigned char* sum16, char* out33) {
  static const char digits[] = "0123456789abcdef";
  for (int k = 0; k < 16; k++) {
    out33[2 * k] = digits[sum16[k] >> 4];
    out33[2 * k + 1] = digits[sum16[k] & 0x0F];
  }
  out33[32] = '\0';
  return 0;
}

int hex_to_bytes(const char* text, int length, unsigned char* out) {
  if (!text) return RSYNC_INTERNAL_ERROR;
  if (length < 0 || length > 32) {
    rs_error("unreasonable 2*RS_MD4_LENGTH %d", length);
    return RSYNC_INTERNAL_ERROR;
  }
  if (length % 2 != 0) {
    rs_error("string length is invalid, needs even number %d", length);
    return RSYNC_INTERNAL_ERROR;
  }
  for (int k = 0; k < length; k += 2) {
    const int hi = hexDigit(text[k]), lo = hexDigit(text[k + 1]);
    // Only the length is checked: a non-hex character counts as digit 0, so "g1" gives byte 0x01.
    // At most 32 characters keeps the output within 16 bytes.
    out[k / 2] = (unsigned char)(((hi < 0 ? 0 : hi) << 4) | (lo < 0 ? 0 : lo));
  }
  return 0;
}

int weak_hex_to_u32(const char* text, int length, uint32_t* out) {
  if (!text) return RSYNC_INTERNAL_ERROR;
  *out = 0;
  if (length < 0 || length > 8) {
    rs_error("unreasonable 8bytes %d", length);
    // Returns plain codes 1 and 2 here; loadBlocks only tests for non-zero.
    return 1;
  }
  if (length % 2 != 0) {
    rs_error("string length is invalid, needs even number %d", length);
    return 2;
  }
  *out = hex_to_u32(text);
  return 0;
}

uint32_t hex_to_u32(const char* text) {
  const size_t length = strlen(text);
  if (length % 2 != 0) return 0xFFFFFFFFu;
  size_t k = 0;
  while (k < length && text[k] == '0') k++;
  uint32_t value = 0;
  for (; k < length; k++) {
    const int d = hexDigit(text[k]);
    if (d < 0) return 0xFFFFFFFFu;
    value = value * 16 + (uint32_t)d;
  }
  return value;
}

int u32_to_hex(uint32_t value, char* out9) {
  // Eight digits plus the terminator fill out9 exactly.
  snprintf(out9, 9, "%08x", value);
  return 0;
}
