/*
 * Turns the delta of a local file against the server's JSON block list into a block-delta file,
 * reads such a file back into records, and rebuilds a file from it. file_jsonsig_delta runs the
 * engine's delta search into a delta file. file_jsonsig_block_delta then replays that delta's
 * commands through rs_patch_buf, which emits a copy record for each basis piece and a literal
 * record plus its bytes for each new piece, and writes the final record count into the header at
 * the end. file_block_delta_list loads the records, file_blocks_to_block_list turns them into hex
 * entries, and file_block_delta_patch rebuilds the file from them. LoadedSignature owns the parsed
 * list and the engine signature for the length of one call.
 */
#include "transfer/rsync/block_delta.h"

#include <endian.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/text.h"
#include "transfer/rsync/jsonsig.h"
#include "transfer/rsync/rsync_base.h"
#include "transfer/rsync/rsync_files.h"
#include "transfer/rsync/rsync_sigfile.h"
#include "transfer/rsync/rsync_sums.h"

namespace {

// Every record takes 41 bytes on disk, so write and read positions advance by this much for each
// record.
const int kRecordSize = (int)sizeof(block_delta_record);

// The loaded server block list and the engine signature made from it.
struct LoadedSignature {
  jsonsig_t* js = nullptr;
  rs_signature_t* sig = nullptr;
  // Frees whatever load left behind, including a partly built list or signature after a failed
  // load, so callers never free them by hand.
  ~LoadedSignature() {
    jsonsig_free(&js);
    rs_signature_free(sig);
  }
  // 107 for a refused or unreadable list; 106 when stopped; else the index's code.
  int load(const char* json) {
    if (jsonsig_load(json, &js) != 0 || !js) return RSYNC_INTERNAL_ERROR;
    return jsonsig_to_signature(js, &sig);
  }
};

// Logs errno's text and reports RSYNC_IO_ERROR; it is used after failed reads and failed writes
// alike.
int shortRead() {
  rs_error("error reading buf to file: %s", strerror(errno));
  return RSYNC_IO_ERROR;
}

bool writeAll(FILE* f, const void* buf, size_t len) { return fwrite(buf, 1, len, f) == len; }

bool readAll(FILE* f, void* buf, size_t len) { return fread(buf, 1, len, f) == len; }

// Both header fields are stored little-endian, whatever the host's byte order.
void encodeHeader(uint32_t block_len, uint32_t count, unsigned char out[8]) {
  const uint32_t le[2] = {htole32(block_len), htole32(count)};
  memcpy(out, le, 8);
}

// Only pos and len are multi-byte integers that need byte-order conversion; md5, zero, adler32 and
// literal are byte fields copied as they are.
void encodeRecord(const block_delta_record& r, unsigned char out[41]) {
  block_delta_record le = r;
  le.pos = htole64(r.pos);
  le.len = htole32(r.len);
  memcpy(out, &le, 41);
}

void decodeRecord(const unsigned char in[41], block_delta_record* r) {
  memcpy(r, in, 41);
  r->pos = le64toh(r->pos);
  r->len = le32toh(r->len);
}

// The weak sum is kept as decimal text; the largest value, 4294967295, is 10 digits plus its
// terminator and fills the 11-byte field exactly.
void setDecimalWeak(block_delta_record* r, uint32_t weak) {
  char text[12];
  snprintf(text, sizeof text, "%u", weak);
  memcpy(r->adler32, text, strlen(text) + 1);
}

uint32_t decimalWeak(const block_delta_record& r) {
  char text[12];
  // Copies at most the 11 field bytes into a 12-byte buffer and terminates it there, so a field
  // that lacks its own terminator still parses.
  memcpy(text, r.adler32, 11);
  text[11] = '\0';
  return (uint32_t)strtoul(text, nullptr, 10);
}

// A big-endian integer of 1 to 8 bytes from the delta file.
int readNetInt(block_delta_ctx* ctx, int width, int64_t* value) {
  // The width limit keeps the value within the 8-byte buffer and within the 64-bit result.
  if (width < 1 || width > 8) {
    rs_error("Illegal integer length %d", width);
    return RSYNC_INTERNAL_ERROR;
  }
  if (!ctx->delta) {
    rs_error("Illegal delta file handler");
    return RSYNC_IO_ERROR;
  }
  unsigned char buf[8];
  if (!readAll(ctx->delta, buf, width)) return shortRead();
  uint64_t v = 0;
  // Bytes are read most significant first: with width 4, the bytes 00 00 01 02 give 258.
  for (int k = 0; k < width; k++) v = (v << 8) | buf[k];
  *value = (int64_t)v;
  return 0;
}

int writeRecord(block_delta_ctx* ctx, const block_delta_record& r) {
  unsigned char bytes[41];
  encodeRecord(r, bytes);
  // The count is kept in the context while records are written; file_jsonsig_block_delta writes
  // the final count back over the header at the end.
  ctx->header[1]++;
  if (!writeAll(ctx->out, bytes, 41)) return shortRead();
  return 0;
}

// Splits a LITERAL command of n bytes into pieces of at most one block, each written as a record
// followed at once by its bytes. With block_len 4096 and n 10000 the pieces are 4096, 4096 and
// 1808 bytes. The first record's pos is 41 (ctx->pos 0 plus its own record), ctx->pos then moves
// to 4137, so the second record's pos is 4178.
int literalRecords(block_delta_ctx* ctx, int64_t n) {
  if (n < 0) {
    rs_error("invalid length=%.0f on LITERAL command", (double)n);
    return RSYNC_CORRUPT;
  }
  const uint32_t block_len = (uint32_t)ctx->sig->block_len;
  // Pieces are at most one block: one piece's worth of buffer is enough.
  const size_t buf_len = (size_t)std::min<int64_t>(n, block_len);
  // Allocates at least one byte, so a zero-length literal still gets a buffer to free; its loop
  // never runs.
  unsigned char* buf = static_cast<unsigned char*>(malloc(buf_len ? buf_len : 1));
  if (!buf) {
    rs_error("malloc memory error");
    return RSYNC_CORRUPT;
  }
  int result = 0;
  for (int64_t done = 0; done < n;) {
    // The stop flag is checked once per piece, so a stop takes effect within one block of input.
    if (rs_stop_requested()) {
      result = RSYNC_INTERNAL_ERROR;
      break;
    }
    const uint32_t piece = (uint32_t)std::min<int64_t>(n - done, block_len);
    if (!readAll(ctx->delta, buf, piece)) {
      result = shortRead();
      break;
    }
    block_delta_record r;
    memset(&r, 0, sizeof r);
    r.literal = 1;
    r.len = piece;
    // Both sums are computed over the piece's own bytes: the weak sum is stored as decimal text
    // and the md5 as raw bytes.
    setDecimalWeak(&r, rs_weak_sum(buf, (int)piece));
    rs_strong_sum(buf, (int)piece, r.md5);
    r.pos = ctx->pos + kRecordSize;
    if ((result = writeRecord(ctx, r)) != 0) break;
    if (!writeAll(ctx->out, buf, piece)) {
      result = shortRead();
      break;
    }
    ctx->pos += kRecordSize + piece;
    done += piece;
  }
  free(buf);
  return result;
}

// Turns a COPY of n bytes from basis offset where into records of at most one block each, taking
// the sums of the signature block that holds the piece's start. With block_len 4096, where 10000
// and n 5000, the first record uses block 2 (10000/4096) and covers 4096 bytes at 10000. The
// second uses block 3 and covers 904 bytes at 14096.
int copyRecords(block_delta_ctx* ctx, int64_t where, int64_t n) {
  // A non-zero code from rs_check_copy is returned unchanged, before any record is written.
  if (const int bad = rs_check_copy(where, n)) return bad;
  const int64_t block_len = ctx->sig->block_len;
  for (int64_t done = 0; done < n;) {
    const int64_t at = where + done;
    const int64_t index = at / block_len;
    // A copy beyond the signature's blocks cannot come from its own delta.
    if (index >= ctx->sig->count) {
      rs_error("invalid where=%.0f on COPY command", (double)at);
      return RSYNC_CORRUPT;
    }
    const sig_block_t& b = ctx->sig->block_sigs[index];
    const uint32_t piece = (uint32_t)std::min<int64_t>(n - done, block_len);
    block_delta_record r;
    memset(&r, 0, sizeof r);
    r.pos = (uint64_t)at;
    r.len = piece;
    memcpy(r.md5, b.strong_sum, 16);
    setDecimalWeak(&r, b.weak_sum);
    const int result = writeRecord(ctx, r);
    if (result != 0) return result;
    // Copy records have no bytes after them, so the write position only moves by the record size.
    ctx->pos += kRecordSize;
    done += piece;
  }
  return 0;
}

FILE* openW(const wchar_t* path, const wchar_t* mode) { return rs_file_open_w(path, mode); }

// Closes a file that was written; a failed close loses data, so it counts.
int closeWritten(FILE* f, int result) {
  if (!f) return result;
  const int closed = rs_file_release(f);
  // A failed close replaces only a successful result; an earlier error code is kept.
  return (result == 0 && closed != 0) ? RSYNC_IO_ERROR : result;
}

}  // namespace

// Reads the delta as a 4-byte big-endian magic followed by a stream of command bytes. Each command
// byte indexes the engine's prototype table, and the LITERAL and COPY kinds go to the record
// writers. Any other kind except END counts as corrupt.
int rs_patch_buf(block_delta_ctx* ctx) {
  int64_t magic = 0;
  int result = readNetInt(ctx, 4, &magic);
  if (result != 0) return result;
  if ((uint32_t)magic != kRsDeltaMagic) {
    rs_error("got magic number %#x rather than expected value %#x", (unsigned)magic, kRsDeltaMagic);
    return RSYNC_BAD_MAGIC;
  }
  const rs_prototab_ent* table = rs_prototab();
  for (;;) {
    // feof turns true only after a read has met the end of the file, so a delta normally leaves
    // the loop through its END command.
    if (feof(ctx->delta)) return 0;
    int64_t byte = 0;
    if ((result = readNetInt(ctx, 1, &byte)) != 0) return result;
    ctx->cmd = (unsigned char)byte;
    const rs_prototab_ent* e = &table[ctx->cmd];
    ctx->cmd_ent = e;
    if (e->kind == RS_KIND_END) return 0;
    int64_t p1 = 0, p2 = 0;
    // Commands with parameter widths read their values from the stream. The others carry their
    // value in the table's immediate field, and p2 stays zero.
    if (e->len_1) {
      if ((result = readNetInt(ctx, e->len_1, &p1)) != 0) return result;
      if (e->len_2 && (result = readNetInt(ctx, e->len_2, &p2)) != 0) return result;
    } else {
      p1 = e->immediate;
    }
    ctx->param1 = p1;
    ctx->param2 = p2;
    if (e->kind == RS_KIND_LITERAL) {
      result = literalRecords(ctx, p1);
    } else if (e->kind == RS_KIND_COPY) {
      result = copyRecords(ctx, p1, p2);
    } else {
      rs_error("bogus command 0x%02x", ctx->cmd);
      result = RSYNC_CORRUPT;
    }
    if (result != 0) return result;
  }
}

int file_jsonsig_delta(const char* json, const wchar_t* new_file, const wchar_t* delta_file) {
  // A null argument, or a file that cannot be opened, gives RSYNC_INTERNAL_ERROR before the JSON
  // is parsed.
  if (!json || !new_file || !delta_file) return RSYNC_INTERNAL_ERROR;
  FILE* in = openW(new_file, L"rb");
  FILE* out = openW(delta_file, L"wb");
  int result = RSYNC_INTERNAL_ERROR;
  if (in && out) {
    LoadedSignature loaded;
    result = loaded.load(json);
    // rs_delta_files writes the engine's delta of new_file against the server's blocks into the
    // delta file.
    if (result == 0) result = rs_delta_files(loaded.sig, in, out, nullptr);
  }
  if (in) rs_file_release(in);
  return closeWritten(out, result);
}

int file_jsonsig_block_delta(const char* json, const wchar_t* delta_file, const wchar_t* block_delta_file) {
  if (!json || !delta_file || !block_delta_file) return RSYNC_INTERNAL_ERROR;
  block_delta_ctx ctx;
  memset(&ctx, 0, sizeof ctx);
  ctx.delta = openW(delta_file, L"rb");
  // The block-delta file is created only once the delta could be opened.
  ctx.out = ctx.delta ? openW(block_delta_file, L"wb") : nullptr;
  int result = RSYNC_INTERNAL_ERROR;
  if (ctx.delta && ctx.out) {
    LoadedSignature loaded;
    result = loaded.load(json);
    if (result == 0) {
      ctx.sig = loaded.sig;
      ctx.header[0] = (uint32_t)loaded.sig->block_len;
      ctx.header[1] = 0;
      unsigned char header[8];
      // The header is first written with a zero count as a placeholder, because the count is known
      // only after the conversion; it is then written again at offset 0.
      encodeHeader(ctx.header[0], 0, header);
      if (!writeAll(ctx.out, header, 8)) {
        result = shortRead();
      } else if ((result = rs_patch_buf(&ctx)) == 0) {
        encodeHeader(ctx.header[0], ctx.header[1], header);
        if (fseek(ctx.out, 0, SEEK_SET) != 0 || !writeAll(ctx.out, header, 8)) result = RSYNC_INTERNAL_ERROR;
      }
      // Clears the context's pointer before loaded frees the signature at the end of this block.
      ctx.sig = nullptr;
    }
  }
  if (ctx.delta) rs_file_release(ctx.delta);
  return closeWritten(ctx.out, result);
}

// Frees any list already in *list, then reads the header and every record of a block-delta file
// into a new list. *list receives that list even on failure, so the caller frees it either way.
int file_block_delta_list(const wchar_t* block_delta_file, file_blocks** list) {
  if (!list) return RSYNC_PARAM_ERROR;
  file_blocks_free(list);
  if (!block_delta_file) return RSYNC_INTERNAL_ERROR;
  block_delta_ctx ctx;
  memset(&ctx, 0, sizeof ctx);
  ctx.in = openW(block_delta_file, L"rb");
  int result = RSYNC_INTERNAL_ERROR;
  if (ctx.in) {
    ctx.list = static_cast<file_blocks*>(calloc(1, sizeof(file_blocks)));
    ctx.buf = static_cast<unsigned char*>(malloc(kBlockDeltaBufLen));
  }
  if (ctx.in && ctx.list && ctx.buf) {
    result = 0;
    unsigned char header[8];
    if (!readAll(ctx.in, header, 8)) result = shortRead();
    if (result == 0) {
      uint32_t h[2];
      memcpy(h, header, 8);
      ctx.header[0] = le32toh(h[0]);
      ctx.header[1] = le32toh(h[1]);
      ctx.pos = 8;
      ctx.list->block_len = ctx.header[0];
      ctx.list->count = ctx.header[1];
      // The count is read as signed: zero, a count with its top bit set, or one whose records
      // would exceed INT32_MAX bytes is refused with RSYNC_MEM_ERROR.
      const int64_t size = (int64_t)(int32_t)ctx.header[1] * kRecordSize;
      if (size <= 0 || size > INT32_MAX) {
        rs_error("error buffer length");
        result = RSYNC_MEM_ERROR;
      } else if (!(ctx.list->records = static_cast<block_delta_record*>(calloc(ctx.header[1], kRecordSize)))) {
        rs_error("error reading buf to file: %s", strerror(errno));
        result = RSYNC_MEM_ERROR;
      }
    }
    for (uint32_t k = 0; result == 0 && k < ctx.header[1]; k++) {
      if (rs_stop_requested()) {
        result = RSYNC_INTERNAL_ERROR;
        break;
      }
      unsigned char bytes[41];
      if (!readAll(ctx.in, bytes, 41)) {
        result = shortRead();
        break;
      }
      block_delta_record* r = &ctx.list->records[k];
      decodeRecord(bytes, r);
      ctx.records_read++;
      ctx.pos += kRecordSize;
      if (r->literal) {
        // Never longer than a block; a longer one is a damaged file.
        if (r->len > kBlockDeltaBufLen) {
          rs_error("error buffer length");
          result = RSYNC_CORRUPT;
          break;
        }
        // Literal bytes are skipped by reading them into the work buffer. The record's pos becomes
        // their absolute offset: for a first record that is literal, 8 header bytes plus 41 record
        // bytes give 49.
        if (!readAll(ctx.in, ctx.buf, r->len)) {
          result = shortRead();
          break;
        }
        r->pos = ctx.pos;
        ctx.pos += r->len;
      }
    }
  }
  free(ctx.buf);
  if (ctx.in) rs_file_release(ctx.in);
  *list = ctx.list;
  return result;
}

int file_blocks_free(file_blocks** list) {
  // Null-safe and idempotent: the pointer is cleared after freeing.
  if (!list || !*list) return 0;
  free((*list)->records);
  free(*list);
  *list = nullptr;
  return 0;
}

int file_blocks_to_block_list(const file_blocks* list, block_list** out) {
  if (!list || !out) return RSYNC_PARAM_ERROR;
  block_list_free(out);
  block_list* b = static_cast<block_list*>(calloc(1, sizeof(block_list)));
  if (!b) return RSYNC_MEM_ERROR;
  *out = b;
  b->block_len = list->block_len;
  b->count = list->count;
  if (list->count < 1 || !list->records) return RSYNC_CORRUPT;
  b->entries = static_cast<block_list_entry*>(calloc(list->count, sizeof(block_list_entry)));
  if (!b->entries) return RSYNC_MEM_ERROR;
  for (uint32_t k = 0; k < list->count; k++) {
    if (rs_stop_requested()) return RSYNC_INTERNAL_ERROR;
    const block_delta_record& r = list->records[k];
    block_list_entry& e = b->entries[k];
    e.offset = r.pos;
    e.length = r.len;
    e.literal = r.literal;
    char weak[9];
    // The decimal weak sum is rewritten as 8 lower-case hex digits: 305419896 becomes 12345678.
    u32_to_hex(decimalWeak(r), weak);
    memcpy(e.adler32, weak, 9);
    char md5[33];
    md5_to_hex(r.md5, md5);
    memcpy(e.md5, md5, 33);
  }
  return 0;
}

int block_list_free(block_list** out) {
  if (!out || !*out) return 0;
  free((*out)->entries);
  free(*out);
  *out = nullptr;
  return 0;
}

int file_block_delta_patch(const wchar_t* basis_file, const wchar_t* block_delta_file, const wchar_t* new_file) {
  if (!basis_file || !block_delta_file || !new_file) return RSYNC_PARAM_ERROR;
  file_blocks* list = nullptr;
  // The whole list is loaded and checked first; a damaged block-delta file is refused before the
  // basis or the new file is opened.
  int result = file_block_delta_list(block_delta_file, &list);
  if (result != 0) {
    file_blocks_free(&list);
    return result;
  }
  FILE* basis = openW(basis_file, L"rb");
  FILE* deltas = openW(block_delta_file, L"rb");
  rs_work_file work;
  result = (basis && deltas) ? rs_work_file_open(&work, platform::wideToUtf8(new_file).c_str()) : RSYNC_IO_ERROR;
  FILE* out = work.f;
  unsigned char* buf = static_cast<unsigned char*>(malloc(kBlockDeltaBufLen));
  if (result == 0 && !buf) result = RSYNC_MEM_ERROR;
  for (uint32_t k = 0; result == 0 && k < list->count; k++) {
    if (rs_stop_requested()) {
      result = RSYNC_INTERNAL_ERROR;
      break;
    }
    const block_delta_record& r = list->records[k];
    // Positions are absolute in both files. Copy records seek in the basis, and literal records
    // seek in the block-delta file itself, at the offset the reader set.
    FILE* from = r.literal ? deltas : basis;
    // The same cap as the reader's keeps every piece within the 10485760-byte buffer.
    if (r.len > kBlockDeltaBufLen) {
      result = RSYNC_CORRUPT;
    } else if (fseeko(from, (off_t)r.pos, SEEK_SET) != 0 || !readAll(from, buf, r.len) ||
               !writeAll(out, buf, r.len)) {
      result = shortRead();
    }
  }
  free(buf);
  file_blocks_free(&list);
  if (basis) rs_file_release(basis);
  if (deltas) rs_file_release(deltas);
  return rs_work_file_finish(&work, result);
}

int file_jsonsig_signature(const char* json, const wchar_t* sig_file) {
  if (!json || !sig_file) return RSYNC_INTERNAL_ERROR;
  jsonsig_t* js = nullptr;
  int result = jsonsig_load(json, &js);
  if (result == 0 && !js) result = RSYNC_INTERNAL_ERROR;
  rs_work_file work;
  if (result == 0) result = rs_work_file_open(&work, platform::wideToUtf8(sig_file).c_str());
  if (result == 0) {
    // One buffer serves both the header and each block record, so it is sized for the larger of
    // the two.
    unsigned char bytes[kRsSigBlockMaxLen > kRsSigHeaderLen ? kRsSigBlockMaxLen : kRsSigHeaderLen];
    rs_sig_header_bytes(js->block_len, js->strong_sum_len, bytes);
    if (!writeAll(work.f, bytes, kRsSigHeaderLen)) result = shortRead();
    for (int32_t k = 0; result == 0 && k < js->count; k++) {
      const sig_block_t& b = js->blocks[k];
      // Each block is written with exactly as many bytes as rs_sig_block_bytes reports, which
      // depends on strong_sum_len.
      const int n = rs_sig_block_bytes(b.weak_sum, b.strong_sum, js->strong_sum_len, bytes);
      if (!writeAll(work.f, bytes, (size_t)n)) result = shortRead();
    }
    // Finishing runs whenever the work file was opened, and passes on any write error as the
    // result.
    result = rs_work_file_finish(&work, result);
  }
  jsonsig_free(&js);
  return result;
}
