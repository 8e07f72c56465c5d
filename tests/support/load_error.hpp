#pragma once
// How a caller's failed load must look: caught as a std::exception, it is a LoadError naming
// the file, with the reason in plain words and the failure's number.
#include <kelpa/common/errors.hpp>

#include <gtest/gtest.h>

#include <exception>
#include <string>

namespace kelpa::testing {

struct ExpectedLoadError {
    std::string path;
    std::string reason; // a part of it
    int32_t number;
};

template <class Load> void expectLoadError(Load&& load, const ExpectedLoadError& want) {
    try {
        load();
        ADD_FAILURE() << "returned for " << want.path;
    } catch (const std::exception& caught) {
        const auto* e = dynamic_cast<const LoadError*>(&caught);
        ASSERT_NE(e, nullptr) << caught.what();
        EXPECT_EQ(e->path(), want.path);
        EXPECT_NE(e->reason().find(want.reason), std::string::npos) << e->reason();
        EXPECT_EQ(e->number(), want.number) << e->reason();
        const std::string what = e->what();
        EXPECT_NE(what.find(want.path), std::string::npos) << what;
        EXPECT_EQ(what.find("Automation error"), std::string::npos) << what; // plain words
    }
}

} // namespace kelpa::testing
