// The rsync engine on a large file, next to Debian's rdiff at the same block
// length:
//   - signature: the block sums the server sends for a file (weak sum and MD5
//     of every block, as the "blockinfo" JSON text), against
//     `rdiff -b B signature`;
//   - delta of the same file against its own block list (every block
//     matches), and of an unrelated file of the same size (nothing matches),
//     against `rdiff delta`;
//   - patch: the basis with each of those two deltas rebuilt into a new file
//     by the patch job, against `rdiff patch` of the same delta (the delta
//     format is librsync's, so rdiff reads ours); ours writes a work file,
//     syncs it to disk and renames it onto the target, rdiff does not sync,
//     so the same-file patch is also timed into an open file without a sync;
//   - literal bytes of a one-byte overwrite in the middle of a 100 MiB file.
// Each timing is the median of three runs; rates in MB/s (10^6 bytes).
//
//   bench_rsync [MiB, default 1024] [work folder, default $TMPDIR/orva-bench-rsync] [block length, default 262144]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/text.h"
#include "transfer/rsync/rsync.h"

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void writeRandom(const std::string& path, uint64_t size, uint32_t seed) {
  FILE* f = fopen(path.c_str(), "wb");
  std::mt19937_64 rng(seed);
  std::vector<uint64_t> buf(1 << 17);
  for (uint64_t done = 0; done < size;) {
    for (auto& w : buf) w = rng();
    const size_t n = (size_t)std::min<uint64_t>(size - done, buf.size() * 8);
    fwrite(buf.data(), 1, n, f);
    done += n;
  }
  fclose(f);
}

// The server's block list of a file: what the block preparation answers.
std::string signatureOf(const std::string& path, int block_len) {
  FILE* f = fopen(path.c_str(), "rb");
  std::vector<unsigned char> buf(block_len);
  std::string json = "{\"blocksize\":" + std::to_string(block_len) + ",\"blockinfo\":[";
  size_t n;
  for (int k = 0; (n = fread(buf.data(), 1, buf.size(), f)) > 0; k++) {
    unsigned char md5[16];
    rs_strong_sum(buf.data(), (int)n, md5);
    char md5hex[33], weakhex[9];
    md5_to_hex(md5, md5hex);
    u32_to_hex(rs_weak_sum(buf.data(), (int)n), weakhex);
    if (k) json += ",";
    json += "{\"index\":" + std::to_string(k) + ",\"size\":" + std::to_string(n) + ",\"adler32\":\"" + weakhex +
            "\",\"md5\":\"" + md5hex + "\",\"finished\":1}";
  }
  fclose(f);
  return json + "]}";
}

bool run(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool sameFile(const std::string& a, const std::string& b) {
  FILE* fa = fopen(a.c_str(), "rb");
  FILE* fb = fopen(b.c_str(), "rb");
  bool same = fa && fb;
  std::vector<char> x(1 << 20), y(1 << 20);
  while (same) {
    const size_t n = fread(x.data(), 1, x.size(), fa), m = fread(y.data(), 1, y.size(), fb);
    same = n == m && memcmp(x.data(), y.data(), n) == 0;
    if (n == 0) break;
  }
  if (fa) fclose(fa);
  if (fb) fclose(fb);
  return same;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::wstring w(const std::string& s) { return platform::utf8ToWide(s); }

uint64_t literalBytesOfOverwrite(const std::string& dir, int block_len) {
  const uint64_t size = 100ull << 20;
  const std::string basis = dir + "/lit_basis", changed = dir + "/lit_new";
  writeRandom(basis, size, 21);
  std::filesystem::copy_file(basis, changed, std::filesystem::copy_options::overwrite_existing);
  FILE* f = fopen(changed.c_str(), "r+b");
  fseeko(f, (off_t)(size / 2 + 12345), SEEK_SET);
  const int c = fgetc(f);
  fseeko(f, (off_t)(size / 2 + 12345), SEEK_SET);
  fputc(c ^ 0xA5, f);
  fclose(f);
  const std::string json = signatureOf(basis, block_len);
  file_blocks* list = nullptr;
  block_list* blocks = nullptr;
  uint64_t literal = 0;
  if (file_jsonsig_delta(json.c_str(), w(changed).c_str(), w(dir + "/lit_delta").c_str()) == 0 &&
      file_jsonsig_block_delta(json.c_str(), w(dir + "/lit_delta").c_str(), w(dir + "/lit_bd").c_str()) == 0 &&
      file_block_delta_list(w(dir + "/lit_bd").c_str(), &list) == 0 && file_blocks_to_block_list(list, &blocks) == 0) {
    for (uint32_t k = 0; k < blocks->count; k++)
      if (blocks->entries[k].literal) literal += blocks->entries[k].length;
  } else {
    fprintf(stderr, "the block list of the overwrite could not be made\n");
  }
  file_blocks_free(&list);
  block_list_free(&blocks);
  for (const char* n : {"/lit_basis", "/lit_new", "/lit_delta", "/lit_bd"}) std::filesystem::remove(dir + n);
  return literal;
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t mib = argc > 1 ? strtoull(argv[1], nullptr, 10) : 1024;
  const char* tmp = getenv("TMPDIR");
  const std::string dir = argc > 2 ? argv[2] : std::string(tmp && *tmp ? tmp : "/tmp") + "/orva-bench-rsync";
  const int block_len = argc > 3 ? atoi(argv[3]) : 262144;
  std::filesystem::create_directories(dir);
  const uint64_t size = mib << 20;
  const std::string basis = dir + "/basis", other = dir + "/other";
  printf("writing two random files of %llu MiB in %s\n", (unsigned long long)mib, dir.c_str());
  writeRandom(basis, size, 1);
  writeRandom(other, size, 2);
  const bool have_rdiff = run({"sh", "-c", "command -v rdiff >/dev/null"});

  struct Row {
    const char* name;
    std::vector<double> ours, rdiff;
  } rows[6] = {{"signature", {}, {}},          {"delta, same file", {}, {}}, {"delta, unrelated file", {}, {}},
               {"patch, same file", {}, {}}, {"patch, unrelated file", {}, {}},
               {"patch, same, no sync", {}, {}}};
  const std::string b = std::to_string(block_len);
  const std::string paths[2] = {basis, other};
  const std::string deltas[2] = {dir + "/delta.same", dir + "/delta.other"};
  for (int r = 0; r < 3; r++) {
    double t = now();
    const std::string json = signatureOf(basis, block_len);
    rows[0].ours.push_back(now() - t);
    for (int k = 0; k < 2; k++) {
      t = now();
      const int rc = file_jsonsig_delta(json.c_str(), w(paths[k]).c_str(), w(deltas[k]).c_str());
      rows[1 + k].ours.push_back(now() - t);
      if (rc != 0) fprintf(stderr, "delta failed: %d\n", rc);
    }
    for (int k = 0; k < 2; k++) {
      t = now();
      const int rc = rs_patch_file(basis.c_str(), deltas[k].c_str(), (dir + "/patched").c_str(), nullptr);
      rows[3 + k].ours.push_back(now() - t);
      if (rc != 0 || !sameFile(dir + "/patched", paths[k])) fprintf(stderr, "patch failed: %d\n", rc);
    }
    {
      FILE* in = fopen(basis.c_str(), "rb");
      FILE* delta = fopen(deltas[0].c_str(), "rb");
      FILE* out = fopen((dir + "/patched").c_str(), "wb");
      t = now();
      const int rc = rs_patch_files(in, delta, out, nullptr);
      fclose(out);
      rows[5].ours.push_back(now() - t);
      fclose(in);
      fclose(delta);
      if (rc != 0) fprintf(stderr, "patch failed: %d\n", rc);
    }
    if (!have_rdiff) continue;
    t = now();
    run({"rdiff", "-f", "-b", b, "signature", basis, dir + "/rdiff.sig"});
    rows[0].rdiff.push_back(now() - t);
    for (int k = 0; k < 2; k++) {
      t = now();
      run({"rdiff", "-f", "delta", dir + "/rdiff.sig", paths[k], dir + "/rdiff.delta"});
      rows[1 + k].rdiff.push_back(now() - t);
    }
    for (int k = 0; k < 2; k++) {
      t = now();
      const bool ok = run({"rdiff", "-f", "patch", basis, deltas[k], dir + "/rdiff.patched"});
      rows[3 + k].rdiff.push_back(now() - t);
      if (k == 0) rows[5].rdiff.push_back(now() - t);
      if (!ok || !sameFile(dir + "/rdiff.patched", paths[k])) fprintf(stderr, "rdiff patch failed\n");
    }
  }
  const double mb = (double)size / 1e6;
  printf("\nblock length %d\n%-24s %12s %12s %8s\n", block_len, "operation", "ours MB/s", "rdiff MB/s", "ratio");
  for (const Row& row : rows) {
    const double ours = mb / median(row.ours);
    const double theirs = row.rdiff.empty() ? 0 : mb / median(row.rdiff);
    printf("%-24s %12.0f %12.0f %8.2f   (ours:", row.name, ours, theirs, theirs > 0 ? ours / theirs : 0.0);
    for (double s : row.ours) printf(" %.2fs", s);
    printf("; rdiff:");
    for (double s : row.rdiff) printf(" %.2fs", s);
    printf(")\n");
  }
  for (const char* n : {"/basis", "/other", "/delta.same", "/delta.other", "/patched", "/rdiff.sig", "/rdiff.delta",
                        "/rdiff.patched"})
    std::filesystem::remove(dir + n);

  const uint64_t literal = literalBytesOfOverwrite(dir, block_len);
  printf("\none byte overwritten in 100 MiB: %llu literal bytes (one block is %d: ratio %.2f; rsync sends 10240)\n",
         (unsigned long long)literal, block_len, (double)literal / block_len);
  return 0;
}
