#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "framework/filemanager/util/turnpacer.h"

using Kolm::FileManager::Util::CTurnPacer;

namespace {

using std::chrono::hours;
using std::chrono::milliseconds;

TEST(TurnPacerTest, OnlyTheInnermostPacerRunsItsHookAndNeverFromInsideIt)
{
    std::string ran;
    CTurnPacer::Pace(); // none active: nothing to run
    {
        CTurnPacer outer([&] { ran += "o"; }, milliseconds(0));
        CTurnPacer::Pace();
        {
            // The hook paces too, as a loop inside a repaint would.
            CTurnPacer inner(
                [&] {
                    ran += "i";
                    CTurnPacer::Pace();
                },
                milliseconds(0));
            CTurnPacer::Pace();
            CTurnPacer::Pace();
        }
        CTurnPacer::Pace();
    }
    CTurnPacer::Pace();
    EXPECT_EQ(ran, "oiio");

    // A turn not yet over runs nothing.
    CTurnPacer waiting([&] { ran += "w"; }, hours(1));
    CTurnPacer::Pace();
    EXPECT_EQ(ran, "oiio");
}

} // namespace
