// orva-rdiff: the rsync engine on files, from the command line.
//
//   orva-rdiff [OPTIONS] signature [BASIS [SIGNATURE]]
//   orva-rdiff [OPTIONS] delta SIGNATURE [NEWFILE [DELTA]]
//   orva-rdiff [OPTIONS] patch BASIS [DELTA [NEWFILE]]
//
// A missing name or "-" is standard input or output; a command may be
// shortened to any prefix ("sig", "d", "pat"). Options: -b/--block-size
// (signature block length, default 262144), -S/--sum-size (strong-sum bytes
// kept per block, 0 to 16, default 16), -s/--statistics (the job's statistics
// to the log). The exit code is the engine's result: 0 OK, 100 an input or
// output that cannot be read or written, 101 bad command-line syntax, 103 a
// stream cut short, 104 bad magic, 106 a corrupt stream, 108 a bad parameter.
// The engine's log lines go to standard error and to "rdiff.log" in the
// user's log folder ($XDG_STATE_HOME/orvanta/log).
#include <popt.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "transfer/rsync/rsync.h"

namespace {

const int kDefaultBlockLen = 262144;

bool isPrefix(const char* tip, const char* word) { return *tip && strncmp(tip, word, strlen(tip)) == 0; }

int syntaxError(poptContext ctx, const char* what) {
  fprintf(stderr, "orva-rdiff: %s\n", what);
  poptPrintUsage(ctx, stderr, 0);
  return RSYNC_SYNTAX_ERROR;
}

}  // namespace

int main(int argc, const char** argv) {
  int block_len = kDefaultBlockLen, sum_len = 16, statistics = 0;
  const poptOption options[] = {
      {"block-size", 'b', POPT_ARG_INT, &block_len, 0, "signature block length", "BYTES"},
      {"sum-size", 'S', POPT_ARG_INT, &sum_len, 0, "strong-sum bytes kept per block (0 to 16)", "BYTES"},
      {"statistics", 's', POPT_ARG_NONE, &statistics, 0, "log the job's statistics", nullptr},
      POPT_AUTOHELP POPT_TABLEEND};
  poptContext ctx = poptGetContext("orva-rdiff", argc, argv, options, 0);
  poptSetOtherOptionHelp(ctx,
                         "[OPTIONS] signature [BASIS [SIGNATURE]]\n"
                         "       delta SIGNATURE [NEWFILE [DELTA]]\n"
                         "       patch BASIS [DELTA [NEWFILE]]");
  int rc = poptGetNextOpt(ctx);
  if (rc < -1) {
    const std::string what = std::string(poptBadOption(ctx, POPT_BADOPTION_NOALIAS)) + ": " + poptStrerror(rc);
    rc = syntaxError(ctx, what.c_str());
    poptFreeContext(ctx);
    return rc;
  }
  std::vector<const char*> args;
  while (const char* a = poptGetArg(ctx)) args.push_back(a);
  auto arg = [&](size_t k) -> const char* { return k < args.size() ? args[k] : nullptr; };

  rs_job_stats stats;
  memset(&stats, 0, sizeof stats);
  const char* command = arg(0);
  if (!command) {
    rc = syntaxError(ctx, "a command is needed");
  } else if (isPrefix(command, "signature")) {
    if (args.size() > 3) rc = syntaxError(ctx, "signature takes at most a basis and a signature file");
    else rc = rs_signature_file(arg(1), arg(2), block_len, sum_len, &stats);
  } else if (isPrefix(command, "delta")) {
    if (args.size() < 2 || args.size() > 4) rc = syntaxError(ctx, "delta takes a signature file, then at most a new file and a delta file");
    else rc = rs_delta_file(arg(1), arg(2), arg(3), &stats);
  } else if (isPrefix(command, "patch")) {
    if (args.size() < 2 || args.size() > 4) rc = syntaxError(ctx, "patch takes a basis file, then at most a delta file and a new file");
    else rc = rs_patch_file(arg(1), arg(2), arg(3), &stats);
  } else {
    rc = syntaxError(ctx, ("unknown command " + std::string(command)).c_str());
  }
  if (statistics && rc != RSYNC_SYNTAX_ERROR) rs_log_job_stats(&stats);
  poptFreeContext(ctx);
  return rc;
}
