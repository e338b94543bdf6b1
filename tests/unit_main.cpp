#include <gtest/gtest.h>

#include "platform/platform.h"
#include "streams/text_stream.h"

// The streams need the process set up as the program's own start-up does.
int main(int argc, char** argv) {
    platform::startProcess(TextForm::codePages);
    startStreams(TextForm::codePages);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
