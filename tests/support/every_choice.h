// Tests that run once for each implementation of one job (the generator's
// kernels): a choice is a struct with a name and a
// check of whether this processor runs it.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace test_support {

// A test of the choice at index GetParam() of `list()`, skipped where the
// processor cannot run it.
template <class Choice, std::span<const Choice> (*list)()>
class EveryChoice : public testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override {
        if (!choice().supported()) GTEST_SKIP() << "this processor cannot run " << choice().name;
    }
    static const Choice& choice() { return list()[GetParam()]; }

public:
    static std::vector<std::size_t> indices() {
        std::vector<std::size_t> all(list().size());
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
        return all;
    }
    static std::string nameOf(const testing::TestParamInfo<std::size_t>& info) { return list()[info.param].name; }
};

}  // namespace test_support
