// A stand-in for common/generate until it is merged: the API the search
// calls, with a few shapes. Needs: nothing. Time: O(nodes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace common {

enum class Rules { kQuellar, kTulm };

extern const char* const kShapeNames[];
extern const int kShapeCount;
int ShapeIndex(const std::string& name);  // -1 when unknown

struct Wanted {
  std::string shape = "random";
  long long nodes = 10;
  long long param = 0;
  std::uint64_t seed = 1;
  bool ordered = false;
  bool quirks = false;
  Rules rules = Rules::kTulm;
};
long long DefaultParam(Rules rules, long long nodes);

struct Pair {
  int parent;
  int child;
};
struct ParentList {
  int count = 0;
  int param = 0;
  std::vector<Pair> pairs;
};
ParentList MakeList(const Wanted& w);
std::string ListText(const ParentList& list);

}  // namespace common
