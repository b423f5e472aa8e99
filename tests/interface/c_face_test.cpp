#include <gtest/gtest.h>

extern "C" int qel_c99_calls(void);

// The C99 translation unit calls every function of the header.
TEST(CFace, C99HostCallsEveryFunction) { EXPECT_EQ(qel_c99_calls(), 1); }
