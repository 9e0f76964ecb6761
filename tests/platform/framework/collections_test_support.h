// The texts of a string array as std::strings, for comparing a list in one expectation.
#pragma once

#include <string>
#include <vector>

#include "platform/framework/collections.h"

namespace framework_test {

inline std::vector<std::string> Texts(const CStringArray& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.GetSize(); ++i) out.push_back(list[i].str());
  return out;
}

}  // namespace framework_test
