/*
 * Drives a job: rs_job_iter lends it the caller's stream, and jobWork alternates between draining
 * the tube into the output and calling the current state until a state blocks or finishes. States
 * gather input in the scoop, a growable buffer of unread input with a scan position, and queue
 * output in the tube, a small buffer of command bytes plus a count of bytes to copy from input to
 * output. rs_job_pump and rs_run_files wrap this in fill and drain callbacks over file buffers.
 * The statistics text and the big-endian integer helpers the states use are here too.
 */
#include "transfer/rsync/rsync_job.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

// The state set on completion; jobWork returns before calling it, so it only runs when called some
// other way.
int completeState(rs_job_t*) {
  rs_fatal("should not be reached");
  return RSYNC_INTERNAL_ERROR;
}

int jobComplete(rs_job_t* job, int result) {
  job->statefn = completeState;
  job->final_result = result;
  if (result != RSYNC_DONE) {
    rs_error("%s job failed: %s", job->job_name, rs_result_text(result));
  } else {
    rs_trace("%s job complete", job->job_name);
  }
  // A finished job with output still queued reports RSYNC_BLOCKED, so the caller drains and calls
  // again; jobWork then catches up and returns RSYNC_DONE once the tube is idle.
  if (result == RSYNC_DONE && !rs_tube_is_idle(job)) return RSYNC_BLOCKED;
  return result;
}

// Moves pending literal bytes from src to the output, as far as both allow.
uint32_t copyThrough(rs_job_t* job, const unsigned char** src, uint32_t* avail) {
  rs_stream_t* s = job->stream;
  // Three limits apply at once: with 100 bytes pending, 40 in the source and 1000 of output room,
  // 40 move and 60 stay pending.
  const uint32_t n = (uint32_t)std::min<uint64_t>(job->copy_len, std::min(*avail, s->avail_out));
  if (n == 0) return 0;
  memcpy(s->next_out, *src, n);
  s->next_out += n;
  s->avail_out -= n;
  *src += n;
  *avail -= n;
  job->copy_len -= n;
  job->stats.out_bytes += n;
  return n;
}

// Sends pending command bytes, then copies pending literal bytes, first out
// of the scoop, then straight from the input.
int tubeCatchUp(rs_job_t* job) {
  rs_stream_t* s = job->stream;
  if (job->write_len > 0) {
    // Command bytes go out in order, and what did not fit is moved to the front of write_buf for
    // the next call.
    const uint32_t n = std::min<uint32_t>((uint32_t)job->write_len, s->avail_out);
    if (n > 0) {
      memcpy(s->next_out, job->write_buf, n);
      s->next_out += n;
      s->avail_out -= n;
      job->write_len -= (int)n;
      memmove(job->write_buf, job->write_buf + n, job->write_len);
      job->stats.out_bytes += n;
    }
    // Literal copies wait until every command byte is out, which keeps each command ahead of its
    // data.
    if (job->write_len > 0) return RSYNC_BLOCKED;
  }
  if (job->copy_len > 0) {
    // Literal bytes waiting in the scoop come first, then those still in the input.
    if (job->scoop_avail > 0) copyThrough(job, &job->scoop_next, &job->scoop_avail);
    // These input bytes are counted here because they bypass the scoop, whose bytes were counted
    // when gathered; the input is touched only once the scoop is empty, which keeps the bytes in
    // order.
    if (job->copy_len > 0 && job->scoop_avail == 0) job->stats.in_bytes += copyThrough(job, &s->next_in, &s->avail_in);
    if (job->copy_len > 0) {
      // Pending bytes that can never arrive fail the job with 103 rather than blocking forever.
      if (s->eof_in && job->scoop_avail == 0 && s->avail_in == 0) {
        rs_error("reached end of file while copying literal data through buffers");
        return RSYNC_INPUT_ENDED;
      }
      return RSYNC_BLOCKED;
    }
  }
  return RSYNC_DONE;
}

int jobWork(rs_job_t* job, rs_stream_t* stream) {
  if (!stream) {
    rs_error("NULL buffer passed to rs_job_iter");
    return RSYNC_PARAM_ERROR;
  }
  job->stream = stream;
  for (;;) {
    // A stop returns 107 without marking the job complete or logging a failure.
    if (rs_stop_requested()) return RSYNC_INTERNAL_ERROR;
    int result = tubeCatchUp(job);
    if (result == RSYNC_BLOCKED) return result;
    if (result != RSYNC_DONE) return jobComplete(job, result);
    // After completion only the tube is drained, and no state is called again.
    if (job->statefn == completeState) return rs_tube_is_idle(job) ? RSYNC_DONE : RSYNC_BLOCKED;
    result = job->statefn(job);
    // The loop drains the tube and calls the current state again, which by now may be a new one.
    if (result == RSYNC_RUNNING) continue;
    if (result == RSYNC_BLOCKED) return result;
    // Any other result, RSYNC_DONE included, ends the job through jobComplete.
    return jobComplete(job, result);
  }
}

}  // namespace

rs_job_t* rs_job_create(const char* name, rs_state_fn first_state) {
  // The zeroed allocation starts every field at 0, so the scoop is empty and the tube idle.
  rs_job_t* job = static_cast<rs_job_t*>(rs_alloc_zeroed(sizeof(rs_job_t), "rs_job_t"));
  if (!job) return nullptr;
  job->dogtag = kRsJobCheck;
  job->job_name = name;
  job->statefn = first_state;
  job->stats.op = name;
  rs_trace("start %s job", name);
  return job;
}

int rs_job_destroy(rs_job_t* job) {
  if (!job) return 0;
  // Only the scoop buffer belongs to the job; its signature and stream stay the caller's, and the
  // memset clears the dogtag before the memory is freed.
  free(job->scoop_buf);
  memset(job, 0, sizeof *job);
  free(job);
  return 0;
}

int rs_job_iter(rs_job_t* job, rs_stream_t* stream) {
  // A null stream goes straight to jobWork, which reports the parameter error.
  if (!stream) return jobWork(job, stream);
  const uint32_t orig_in = stream->avail_in, orig_out = stream->avail_out;
  const int result = jobWork(job, stream);
  // A call that had both input and output room yet consumed and produced nothing gives 107, so a
  // stuck state cannot spin the pump forever; a call that starts with either buffer empty is
  // exempt.
  if ((result == RSYNC_DONE || result == RSYNC_BLOCKED) && orig_in && orig_out &&
      orig_in == stream->avail_in && orig_out == stream->avail_out) {
    rs_error("internal error: job made no progress [orig_in=%.0f, orig_out=%.0f, final_in=%.0f, final_out=%.0f]",
             (double)orig_in, (double)orig_out, (double)stream->avail_in, (double)stream->avail_out);
    return RSYNC_INTERNAL_ERROR;
  }
  return result;
}

int rs_job_pump(rs_job_t* job, rs_stream_t* stream, rs_driven_cb fill, void* fill_arg, rs_driven_cb drain,
                void* drain_arg) {
  // The zeroed stream starts with no input and no output room; the first drain sees next_out null,
  // writes nothing and hands over its buffer.
  memset(stream, 0, sizeof *stream);
  int iter;
  do {
    // Fill is no longer called once the input has ended.
    if (!stream->eof_in && fill) {
      const int r = fill(job, stream, fill_arg);
      if (r != RSYNC_DONE) return r;
    }
    iter = rs_job_iter(job, stream);
    if (iter != RSYNC_DONE && iter != RSYNC_BLOCKED) return iter;
    // Drain runs after every round, the last included, so the output of the final round is written
    // before RSYNC_DONE is returned.
    if (drain) {
      const int r = drain(job, stream, drain_arg);
      if (r != RSYNC_DONE) return r;
    }
  } while (iter != RSYNC_DONE);
  return RSYNC_DONE;
}

// ---- statistics ----

namespace {

// Appends formatted text to a fixed buffer, cutting what does not fit.
class TextBuf {
 public:
  TextBuf(char* buf, size_t size) : buf_(buf), size_(size) {
    // A size of 0 leaves the buffer untouched, and add then writes nothing.
    if (size_) buf_[0] = '\0';
  }
  void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    // Once only the terminator's room is left, more text is dropped; vsnprintf cuts the part that
    // does not fit and used_ is clamped, so adding 20 characters to a 10-byte buffer leaves 9 and
    // the terminator.
    if (used_ + 1 >= size_) return;
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(buf_ + used_, size_ - used_, format, args);
    va_end(args);
    if (n > 0) used_ = std::min(size_ - 1, used_ + (size_t)n);
  }

 private:
  char* buf_;
  size_t size_;
  size_t used_ = 0;
};

}  // namespace

char* rs_format_stats(const rs_job_stats* stats, char* buf, size_t size) {
  TextBuf text(buf, size);
  text.add("%s statistics: ", stats->op ? stats->op : "noop");
  // Each part appears only when its counts are non-zero, so a job without literals has no literal
  // part.
  if (stats->lit_cmds)
    text.add("literal[%.0f cmds, %.0f bytes, %.0f cmdbytes] ", (double)stats->lit_cmds, (double)stats->lit_bytes,
             (double)stats->lit_cmdbytes);
  if (stats->sig_cmds)
    text.add("in-place-signature[%.0f cmds, %.0f bytes] ", (double)stats->sig_cmds, (double)stats->sig_bytes);
  if (stats->copy_cmds || stats->false_matches)
    text.add("copy[%.0f cmds, %.0f bytes, %.0f false, %.0f cmdbytes] ", (double)stats->copy_cmds,
             (double)stats->copy_bytes, (double)stats->false_matches, (double)stats->copy_cmdbytes);
  if (stats->sig_blocks || stats->block_len)
    text.add("signature[%.0f blocks, %.0f bytes per block]", (double)stats->sig_blocks, (double)stats->block_len);
  return buf;
}

void rs_log_job_stats(const rs_job_stats* stats) {
  char text[1000];
  // Text beyond 999 characters is cut.
  rsync_log_stats(rs_format_stats(stats, text, sizeof text));
}

// ---- whole-file runner ----

namespace {

struct rs_filebuf_t {
  FILE* f;
  unsigned char* buf;
  uint32_t buf_len;
};

rs_filebuf_t* filebufNew(FILE* f, uint32_t len) {
  rs_filebuf_t* fb = static_cast<rs_filebuf_t*>(rs_alloc_zeroed(sizeof(rs_filebuf_t), "rs_filebuf_t"));
  if (!fb) return nullptr;
  fb->buf = static_cast<unsigned char*>(rs_alloc_or_log(len, "file buffer"));
  if (!fb->buf) {
    free(fb);
    return nullptr;
  }
  fb->f = f;
  fb->buf_len = len;
  return fb;
}

void filebufFree(rs_filebuf_t* fb) {
  if (!fb) return;
  free(fb->buf);
  free(fb);
}

int fillFromFile(rs_job_t*, rs_stream_t* s, void* arg) {
  rs_filebuf_t* fb = static_cast<rs_filebuf_t*>(arg);
  // An end seen by the stream or by the file sets eof_in; after a short read, the file's end flag
  // is noticed on the next call.
  if (s->eof_in || feof(fb->f)) {
    rs_trace("seen end of file on input");
    s->eof_in = 1;
    return RSYNC_DONE;
  }
  // Unconsumed input still points into this buffer, so it is refilled only after the job has taken
  // everything, overwriting it from the start.
  if (s->avail_in > 0) return RSYNC_DONE;
  const size_t n = fread(fb->buf, 1, fb->buf_len, fb->f);
  if (n > 0) {
    s->next_in = fb->buf;
    s->avail_in = (uint32_t)n;
    return RSYNC_DONE;
  }
  if (feof(fb->f)) {
    s->eof_in = 1;
    return RSYNC_DONE;
  }
  if (ferror(fb->f)) {
    rs_error("error filling buf from file: %s", strerror(errno));
    return RSYNC_IO_ERROR;
  }
  rs_error("no error bit, but got %d return when trying to read", (int)n);
  return RSYNC_IO_ERROR;
}

int drainToFile(rs_job_t*, rs_stream_t* s, void* arg) {
  rs_filebuf_t* fb = static_cast<rs_filebuf_t*>(arg);
  if (s->next_out) {
    // next_out - buf is what the job wrote since the last drain; all of it is written before the
    // whole buffer is handed back.
    const size_t present = (size_t)(s->next_out - fb->buf);
    if (present > 0 && fwrite(fb->buf, 1, present, fb->f) != present) {
      rs_error("error draining buf to file: %s", strerror(errno));
      return RSYNC_IO_ERROR;
    }
  }
  s->next_out = fb->buf;
  s->avail_out = fb->buf_len;
  return RSYNC_DONE;
}

}  // namespace

int rs_run_files(rs_job_t* job, FILE* in, FILE* out) {
  rs_filebuf_t* in_fb = nullptr;
  rs_filebuf_t* out_fb = nullptr;
  // A null file means no callback for that side, which gives a job without input or without
  // output.
  if (in && !(in_fb = filebufNew(in, kRsInBufLen))) return RSYNC_MEM_ERROR;
  if (out && !(out_fb = filebufNew(out, kRsOutBufLen))) {
    filebufFree(in_fb);
    return RSYNC_MEM_ERROR;
  }
  rs_stream_t stream;
  const int result = rs_job_pump(job, &stream, in_fb ? fillFromFile : nullptr, in_fb,
                                 out_fb ? drainToFile : nullptr, out_fb);
  // Both buffers are freed whatever the pump returned, and the files themselves stay open.
  filebufFree(in_fb);
  filebufFree(out_fb);
  return result;
}

// ---- scoop and tube ----

bool rs_input_exhausted(const rs_job_t* job) {
  const rs_stream_t* s = job->stream;
  return s->eof_in && job->scoop_avail == 0 && s->avail_in == 0;
}

namespace {

// Appends up to `want` bytes of input to the scoop, growing it to twice what
// it must hold when it is too small.
int scoopGather(rs_job_t* job, size_t want) {
  rs_stream_t* s = job->stream;
  // At most what the input holds is taken, but the size uses `want`, so a read-ahead for 500 bytes
  // grows the scoop for all 500 while fewer have arrived.
  const uint32_t take = (uint32_t)std::min<size_t>(want, s->avail_in);
  const uint64_t need = (uint64_t)job->scoop_avail + take;
  // Capping the need at UINT32_MAX / 2 keeps the doubled size within 32 bits.
  if (need > UINT32_MAX / 2) return RSYNC_MEM_ERROR;
  if (job->scoop_alloc < need) {
    // With 10 bytes held, 100 taken and 64 allocated, the need is 110 and the new scoop holds 220.
    const uint32_t size = (uint32_t)(2 * std::max<uint64_t>(need, want));
    unsigned char* grown = static_cast<unsigned char*>(rs_alloc_or_log(size, "scoop buffer"));
    if (!grown) return RSYNC_MEM_ERROR;
    if (job->scoop_avail) memcpy(grown, job->scoop_next, job->scoop_avail);
    free(job->scoop_buf);
    rs_trace("resized scoop buffer to %.0f bytes from %.0f", (double)size, (double)job->scoop_alloc);
    job->scoop_buf = grown;
    job->scoop_next = grown;
    job->scoop_alloc = size;
  } else if (job->scoop_next != job->scoop_buf) {
    memmove(job->scoop_buf, job->scoop_next, job->scoop_avail);
    job->scoop_next = job->scoop_buf;
  }
  if (take == 0) return RSYNC_DONE;
  memcpy(job->scoop_buf + job->scoop_avail, s->next_in, take);
  rs_trace("accepted %.0f bytes from input to scoop", (double)take);
  job->scoop_avail += take;
  job->stats.in_bytes += take;
  s->next_in += take;
  s->avail_in -= take;
  return RSYNC_DONE;
}

}  // namespace

int rs_scoop_take_all(rs_job_t* job) {
  if (job->stream->avail_in == 0) return RSYNC_DONE;
  return scoopGather(job, job->stream->avail_in);
}

int rs_scoop_readahead(rs_job_t* job, size_t len, const void** ptr) {
  rs_stream_t* s = job->stream;
  if (job->scoop_avail >= len) {
    *ptr = job->scoop_next;
    return RSYNC_DONE;
  }
  // With an empty scoop, input that holds all `len` bytes is served in place, without copying.
  if (job->scoop_avail == 0 && s->avail_in >= len) {
    *ptr = s->next_in;
    return RSYNC_DONE;
  }
  if (job->scoop_avail == 0 && s->avail_in == 0 && s->eof_in) {
    rs_trace("reached end of input stream");
    return RSYNC_INPUT_ENDED;
  }
  // Otherwise the missing part is gathered; even when the scoop now holds `len` bytes, the call
  // returns RSYNC_BLOCKED, and the next call serves them from the scoop.
  const int result = scoopGather(job, len - job->scoop_avail);
  if (result != RSYNC_DONE) return result;
  // Input that ended short of `len` never completes the read.
  if (s->eof_in && s->avail_in == 0 && job->scoop_avail < len) {
    rs_trace("reached end of input stream");
    return RSYNC_INPUT_ENDED;
  }
  return RSYNC_BLOCKED;
}

void rs_scoop_advance(rs_job_t* job, size_t len) {
  // Consumption follows where readahead served from: the scoop whenever it holds anything, else
  // the input, whose bytes are counted here because they never passed through the scoop.
  if (job->scoop_avail > 0) {
    job->scoop_next += len;
    job->scoop_avail -= (uint32_t)len;
  } else {
    rs_stream_t* s = job->stream;
    s->next_in += len;
    s->avail_in -= (uint32_t)len;
    job->stats.in_bytes += len;
  }
}

int rs_scoop_read(rs_job_t* job, size_t len, const void** ptr) {
  const int result = rs_scoop_readahead(job, len, ptr);
  if (result == RSYNC_DONE) rs_scoop_advance(job, len);
  return result;
}

int rs_scoop_read_rest(rs_job_t* job, size_t* len, const void** ptr) {
  rs_stream_t* s = job->stream;
  // When both hold bytes they are joined in the scoop, so the rest comes out as one contiguous
  // run.
  if (job->scoop_avail > 0 && s->avail_in > 0) {
    const int result = scoopGather(job, s->avail_in);
    if (result != RSYNC_DONE) return result;
  }
  *len = job->scoop_avail > 0 ? job->scoop_avail : s->avail_in;
  return rs_scoop_read(job, *len, ptr);
}

void rs_tube_write(rs_job_t* job, const void* buf, int len) {
  if (job->write_len + len > (int)sizeof job->write_buf) {
    // Cannot happen: no command is longer than 17 bytes and a state only
    // writes with the tube idle. The bytes are dropped rather than overrun.
    rs_fatal("tube popped when trying to write %ld bytes!", (long)len);
    return;
  }
  memcpy(job->write_buf + job->write_len, buf, len);
  job->write_len += len;
}

// Only the count is recorded; tubeCatchUp moves the bytes, first from the scoop, then from the
// input.
void rs_tube_copy(rs_job_t* job, uint64_t len) { job->copy_len += len; }

int rs_int_width(uint64_t value) {
  // The widths for 255, 256, 65536 and 4294967296 are 1, 2, 4 and 8.
  if (value < 256) return 1;
  if (value < 65536) return 2;
  if (value <= 0xFFFFFFFFull) return 4;
  return 8;
}

uint64_t rs_netint_value(const unsigned char* bytes, int width) {
  uint64_t v = 0;
  // Big-endian: the bytes 01 02 at width 2 give 258.
  for (int k = 0; k < width; k++) v = (v << 8) | bytes[k];
  return v;
}

void rs_netint_bytes(uint64_t value, int width, unsigned char* out) {
  // Filled from the last byte back, and bits above the width are dropped, so 0x1234 at width 1
  // gives 0x34.
  for (int k = width - 1; k >= 0; k--) {
    out[k] = (unsigned char)(value & 0xFF);
    value >>= 8;
  }
}

void rs_squirt_netint(rs_job_t* job, uint64_t value, int width) {
  // A bad width is logged and nothing is queued.
  if (width < 1 || width > 8) {
    rs_error("Illegal integer length %d", width);
    return;
  }
  unsigned char buf[8];
  rs_netint_bytes(value, width, buf);
  rs_tube_write(job, buf, width);
}

int rs_suck_netint(rs_job_t* job, uint64_t* value, int width) {
  if (width < 1 || width > 8) {
    rs_error("Illegal integer length %d", width);
    return RSYNC_INTERNAL_ERROR;
  }
  const void* p = nullptr;
  const int result = rs_scoop_read(job, (size_t)width, &p);
  // value is written only when all `width` bytes were read; after RSYNC_BLOCKED the state calls
  // again later.
  if (result == RSYNC_DONE) *value = rs_netint_value(static_cast<const unsigned char*>(p), width);
  return result;
}
