// A plain quellar for the search's tests (the passes as described), with
// the fault argv[1] names planted in it:
//   right  no fault: reads dravon.in, writes dravon.out
//   wrong  one more when the root has two children or more
// Needs: a valid input of at most 104 nodes and labels. Time: O(N K (N + K)).
// Memory: O(N K).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const int kMod = 30011;

struct PlainTree {
  int count = 0, labels = 0;
  std::vector<int> parent, height;
  std::vector<std::vector<int>> ways;
};

void Heights(PlainTree& tr, int v) {
  for (int i = 1; i <= tr.count; ++i) {
    if (tr.parent[i] != v) continue;
    Heights(tr, i);
    if (tr.height[i] + 1 > tr.height[v]) tr.height[v] = tr.height[i] + 1;
  }
}

void CountLabels(PlainTree& tr, int v) {
  if (tr.height[v] == 0) {
    for (int k = 1; k <= tr.labels; ++k) tr.ways[v][k] = 1;
    return;
  }
  for (int i = 1; i <= tr.count; ++i) {
    if (tr.parent[i] == v) CountLabels(tr, i);
  }
  for (int k = tr.height[v] + 1; k <= tr.labels; ++k) {
    long long product = 1;
    bool factor = false;
    for (int i = 1; i <= tr.count; ++i) {
      if (tr.parent[i] != v) continue;
      int sum = 0;
      for (int j = 1; j < k; ++j) sum = (sum + tr.ways[i][j]) % kMod;
      if (sum != 0) {
        product = product * sum % kMod;
        factor = true;
      }
    }
    if (factor) tr.ways[v][k] = static_cast<int>(product);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string fault = argc > 1 ? argv[1] : "right";
  std::FILE* in = std::fopen("dravon.in", "r");
  if (in == nullptr) return 1;
  PlainTree tr;
  if (std::fscanf(in, "%d%d", &tr.count, &tr.labels) != 2) return 1;
  const int cap = std::max(tr.count, std::max(tr.labels, 104)) + 1;
  tr.parent.assign(cap, 0);
  tr.height.assign(cap, 0);
  tr.ways.assign(cap, std::vector<int>(cap, 0));
  for (int i = 1; i < tr.count; ++i) {
    int x = 0, y = 0;
    if (std::fscanf(in, "%d%d", &x, &y) != 2) return 1;
    tr.parent[y] = x;
  }
  std::fclose(in);
  int root = 0;
  for (int i = 1; i <= tr.count; ++i) {
    if (tr.parent[i] == 0) root = i;
  }
  Heights(tr, root);
  CountLabels(tr, root);
  int total = 0, kids = 0;
  for (int k = tr.height[root] + 1; k <= tr.labels; ++k) total = (total + tr.ways[root][k]) % kMod;
  for (int i = 1; i <= tr.count; ++i) kids += tr.parent[i] == root ? 1 : 0;
  if (fault == "wrong" && kids >= 2) ++total;
  std::FILE* out = std::fopen("dravon.out", "w");
  if (out == nullptr) return 1;
  std::fprintf(out, "%d\n", total);
  return std::fclose(out) == 0 ? 0 : 1;
}
