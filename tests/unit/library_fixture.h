// A fixture that gives each test a fresh base directory and library state.
#pragma once

#include <gtest/gtest.h>

#include "betpilot_web.h"
#include "library_state.h"
#include "test_support.h"

namespace betpilot::testing {

class LibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        LibraryState& st = library_state();
        st.base_dir = dir.base();
        st.mode = 0;
        st.last_document.clear();
        st.f_web = std::make_unique<Tf_web>();
    }
    void TearDown() override { library_state().f_web.reset(); }

    std::string ini_path() const { return dir.base() + "BETPILOT.ini"; }

    TempDir dir;
    MessageCapture captured;
};

}  // namespace betpilot::testing
