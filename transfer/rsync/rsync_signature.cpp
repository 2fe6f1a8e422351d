/*
 * Builds and searches the lookup index over a loaded signature. rs_build_block_index sorts the
 * blocks by the 16-bit tag of their weak sum and records in tag_table where each tag's run of
 * targets starts. rs_find_block goes from a weak sum through that table to the candidate blocks
 * and confirms a match with the strong sum.
 */
#include "transfer/rsync/rsync_signature.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "transfer/rsync/rsync_base.h"
#include "transfer/rsync/rsync_job.h"
#include "transfer/rsync/rsync_sums.h"

namespace {
const int kTagCount = 65536;
}

int rs_build_block_index(rs_signature_t* sig) {
  free(sig->tag_table);
  free(sig->targets);
  sig->targets = nullptr;
  sig->tag_table = static_cast<int32_t*>(rs_alloc_or_log(sizeof(int32_t) * kTagCount, "tag table"));
  if (!sig->tag_table) return RSYNC_MEM_ERROR;
  if (sig->count > 0) {
    sig->targets = static_cast<rs_target_t*>(rs_alloc_or_log(sizeof(rs_target_t) * sig->count, "targets"));
    if (!sig->targets) return RSYNC_MEM_ERROR;
    for (int32_t k = 0; k < sig->count; k++) {
      sig->targets[k].t = rs_weak_tag(sig->block_sigs[k].weak_sum);
      sig->targets[k].i = k;
    }
    std::sort(sig->targets, sig->targets + sig->count,
              [](const rs_target_t& a, const rs_target_t& b) { return a.t < b.t; });
  }
  for (int k = 0; k < kTagCount; k++) sig->tag_table[k] = -1;
  // Walking down leaves each run's lowest index: tags 3, 3, 7 give tag_table[3] = 0 and
  // tag_table[7] = 2.
  for (int32_t k = sig->count - 1; k >= 0; k--) sig->tag_table[sig->targets[k].t] = k;
  return 0;
}

int rs_find_block(uint32_t weak, const unsigned char* buf, size_t len, const rs_signature_t* sig,
                  rs_job_stats* stats, int64_t* where) {
  const uint16_t tag = rs_weak_tag(weak);
  int32_t j = sig->tag_table[tag];
  if (j < 0) return 0;
  unsigned char strong[16];
  bool have_strong = false;
  for (; j < sig->count && sig->targets[j].t == tag; j++) {
    if (rs_stop_requested()) return 0;
    const sig_block_t& b = sig->block_sigs[sig->targets[j].i];
    // The tag only narrows the search; the full weak sum must match as well.
    if (b.weak_sum != weak) continue;
    if (!have_strong) {
      // The MD5 is computed at most once, and only when some weak sum matches.
      rs_strong_sum(buf, (int)len, strong);
      have_strong = true;
    }
    if (memcmp(strong, b.strong_sum, sig->strong_sum_len) == 0) {
      *where = (int64_t)(b.i - 1) * sig->block_len;
      return 1;
    }
    if (stats) stats->false_matches++;
  }
  return 0;
}

void rs_signature_free(rs_signature_t* sig) {
  if (!sig) return;
  free(sig->block_sigs);
  free(sig->tag_table);
  free(sig->targets);
  free(sig);
}
