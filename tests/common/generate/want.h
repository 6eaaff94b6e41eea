// A request for the generator as the tests make one: a shape, its nodes, the
// rules of one program and a seed, the parameter its default.
// Needs: nothing. Time and memory: O(1).
#pragma once

#include <cstdint>
#include <string>

#include "common/cli.h"
#include "common/generate/generate.h"

inline common::Wanted Want(const std::string& shape, long long nodes, common::Program rules,
                           std::uint64_t seed, bool ordered = false, bool quirks = false) {
  common::Wanted w;
  w.shape = shape;
  w.nodes = nodes;
  w.rules = rules;
  w.param = common::DefaultParam(rules, nodes);
  w.seed = seed;
  w.ordered = ordered;
  w.quirks = quirks;
  return w;
}
