// Floor for quellar's instruction count: opens both files, reads two integers
// and writes one, as any run must.
// Needs: dravon.in in the current folder. Time: O(1). Memory: O(1).
#include <cstdio>

int main() {
  std::FILE* fin = std::fopen("dravon.in", "r");
  std::FILE* fout = std::fopen("dravon.out", "w");
  int n = 0, k = 0;
  if (fin != nullptr && std::fscanf(fin, "%d%d", &n, &k) != 2) n = 0;
  if (fout != nullptr) std::fprintf(fout, "%d\n", n + k);
  if (fin != nullptr) std::fclose(fin);
  if (fout != nullptr) std::fclose(fout);
  return 0;
}
