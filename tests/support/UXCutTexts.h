// The texts drawn cut while it lives, installed as the recorder.
//
//   UXTest::CutTexts cuts;
//   view->grab();
//   EXPECT_TRUE(cuts.noneCut());   // names each text cut
#pragma once

#include "UX/text/UXCutTextRecorder.h"
#include "platform/KRInstalled.h"

#include <QList>
#include <gtest/gtest.h>

namespace UXTest {

struct CutTexts : UXCutTextRecorder
{
    void textWasCut(const UXCutText &cut) override { list.append(cut); }

    // Fails with the kind, what was shown and the whole text of each cut.
    testing::AssertionResult noneCut() const
    {
        if (list.isEmpty())
            return testing::AssertionSuccess();
        testing::AssertionResult failure = testing::AssertionFailure();
        for (const UXCutText &cut : list)
            failure << UXCutText::kindName(cut.kind).toStdString() << ": \"" << cut.shown.toStdString() << "\" of \""
                    << cut.text.toStdString() << "\"\n";
        return failure;
    }

    QList<UXCutText> list;
    KRInstalled<UXCutTextRecorder> installed{this};
};

} // namespace UXTest
