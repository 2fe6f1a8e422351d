#pragma once
// The job machinery of the rsync engine: a job runs its states over in-memory
// buffers, gathering input in its scoop and queueing output in its tube; the
// whole-file runner drives a job from one file to another through 256 KiB
// buffers.
#include <cstdint>
#include <cstdio>

#include "transfer/rsync/rsync_base.h"
#include "transfer/rsync/rsync_sums.h"

struct rs_signature_t;

// The buffers a job works on.
struct rs_stream_t {
  const unsigned char* next_in;
  uint32_t avail_in;
  int eof_in;
  unsigned char* next_out;
  uint32_t avail_out;
};

struct rs_job_stats {
  const char* op;
  int64_t lit_cmds, lit_bytes, lit_cmdbytes;
  int64_t copy_cmds, copy_bytes, copy_cmdbytes;
  int64_t sig_cmds, sig_bytes;
  int64_t false_matches;
  int64_t sig_blocks;
  int64_t block_len;
  int64_t in_bytes, out_bytes;
};

struct rs_job_t;
struct rs_prototab_ent;
typedef int (*rs_state_fn)(rs_job_t* job);

// The patch job's source of basis bytes: fills *buf (room for *len bytes)
// with up to *len bytes of the basis at position pos, or points *buf at
// bytes of its own, and sets *len to the count; RSYNC_DONE or an error code.
typedef int (*rs_copy_cb)(void* arg, int64_t pos, size_t* len, void** buf);

const int kRsJobCheck = 20010225;
const uint32_t kRsInBufLen = 262144;   // whole-file runner, input
const uint32_t kRsOutBufLen = 262144;  // whole-file runner, output; also caps a literal run

struct rs_job_t {
  int dogtag;
  const char* job_name;
  rs_stream_t* stream;
  rs_state_fn statefn;
  int final_result;

  int32_t block_len;
  int32_t strong_sum_len;
  rs_signature_t* signature;

  rs_rolling_sum_t weak_sum;  // delta: the window at the scan position

  // Patch: the current command byte, its parameters and its table entry.
  unsigned char op;
  int64_t param1;
  int64_t param2;
  const rs_prototab_ent* cmd;
  // Load: the weak sum just read.
  uint32_t weak_sig;

  rs_job_stats stats;

  // Scoop: the job's input accumulator. scoop_next is the first unread byte,
  // scoop_avail the bytes held from there, scoop_pos the scan position.
  unsigned char* scoop_buf;
  const unsigned char* scoop_next;
  uint32_t scoop_alloc;
  uint32_t scoop_avail;
  uint32_t scoop_pos;

  // Tube: command bytes waiting for output space, and bytes still to be copied
  // from input to output.
  unsigned char write_buf[20];
  int write_len;
  uint64_t copy_len;

  // Delta: the pending match. Patch: the current copy.
  int64_t basis_pos;
  int64_t basis_len;

  // Patch: where the copies come from.
  rs_copy_cb copy_cb;
  void* copy_arg;
};

rs_job_t* rs_job_create(const char* name, rs_state_fn first_state);
int rs_job_destroy(rs_job_t* job);
// Runs the job as far as the buffers allow: RSYNC_DONE, RSYNC_BLOCKED or an error.
int rs_job_iter(rs_job_t* job, rs_stream_t* stream);

// "<op> statistics: " and the literal, in-place-signature, copy and signature
// parts that apply, in at most size - 1 characters; returns `buf`.
char* rs_format_stats(const rs_job_stats* stats, char* buf, size_t size);
// The statistics text as a line of the engine's log.
void rs_log_job_stats(const rs_job_stats* stats);

typedef int (*rs_driven_cb)(rs_job_t* job, rs_stream_t* stream, void* arg);
int rs_job_pump(rs_job_t* job, rs_stream_t* stream, rs_driven_cb fill, void* fill_arg, rs_driven_cb drain,
                void* drain_arg);
int rs_run_files(rs_job_t* job, FILE* in, FILE* out);

// Scoop and tube, for the states of a job.
int rs_scoop_take_all(rs_job_t* job);  // all held and available input into the scoop
// The reading jobs take input in exact amounts: `len` bytes at *ptr, from the
// scoop when it holds them, else straight from the input; otherwise what the
// input offers is gathered in the scoop and the job waits (RSYNC_BLOCKED).
// RSYNC_INPUT_ENDED when the input has ended before `len` bytes came.
// rs_scoop_readahead leaves the bytes in place; rs_scoop_read consumes them.
int rs_scoop_readahead(rs_job_t* job, size_t len, const void** ptr);
int rs_scoop_read(rs_job_t* job, size_t len, const void** ptr);
// After the input has ended: whatever is left (maybe nothing) at *ptr, consumed.
int rs_scoop_read_rest(rs_job_t* job, size_t* len, const void** ptr);
void rs_scoop_advance(rs_job_t* job, size_t len);
// True when the scoop and the input are empty and the input has ended.
bool rs_input_exhausted(const rs_job_t* job);
void rs_tube_write(rs_job_t* job, const void* buf, int len);
void rs_tube_copy(rs_job_t* job, uint64_t len);
inline bool rs_tube_is_idle(const rs_job_t* job) { return job->write_len == 0 && job->copy_len == 0; }

// Big-endian integers of 1 to 8 bytes, as on the wire.
void rs_squirt_netint(rs_job_t* job, uint64_t value, int width);
// Reads one from the input; 107 for a width outside 1..8.
int rs_suck_netint(rs_job_t* job, uint64_t* value, int width);
int rs_int_width(uint64_t value);  // 1, 2, 4 or 8
uint64_t rs_netint_value(const unsigned char* bytes, int width);
void rs_netint_bytes(uint64_t value, int width, unsigned char* out);
