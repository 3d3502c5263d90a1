// A model on the base needs only its state, its operations and their revision gates.
#include "Platform/AsyncModel.h"
#include "Platform/CoreWork.h"
#include "TestSupport.h"
#include <QtTest/QSignalSpy>
#include <gtest/gtest.h>

// Exercises the base model through one small operation. Each call to shout takes a new revision
// from the gate and launches a body that upper-cases the input through coreWork, then publishes
// the result if its revision still holds. The test launches two in a row, waits until no task is
// left, shuts the model down and launches a third that must not start.
class Shouting final : public platform::AsyncModel {
    Q_OBJECT
public:
    const QString &text() const { return m_text; }
    void shout(const QString &input) { launchOwnedTask(&Shouting::shoutBody, m_shouts.advance(), input); }
Q_SIGNALS:
    void textChanged();
private:
    platform::ModelTask<> shoutBody(std::int64_t token, QString input, platform::Cancellation cancellation)
    {
        auto upper = [input] { return input.toUpper(); };
        const QString result = co_await platform::coreWork(cancellation, std::move(upper));
        if (m_shouts.holds(token)) assignIfChanged(m_text, result, &Shouting::textChanged);
    }
    platform::RevisionGate m_shouts;
    QString m_text;
};

TEST(ModelBase, OnlyTheNewestResultIsShownAndNothingStartsOnceQuitting)
{
    Shouting model;
    QSignalSpy changed(&model, &Shouting::textChanged), quitting(&model, &Shouting::quittingChanged);
    for (const char *word : {"first", "second"}) model.shout(QString::fromLatin1(word));
    ASSERT_TRUE(testing_support::spinUntil([&] { return model.ownedTasks().count() == 0; }));
    testing_support::waitFor(model.shutdown());
    model.shout(QStringLiteral("third"));
    // Checked straight after the launch, without spinning, so a third task that had been accepted
    // would still be counted here.
    EXPECT_EQ(model.ownedTasks().count(), 0u);
    EXPECT_EQ(model.text(), QStringLiteral("SECOND")); // the first was superseded
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(quitting.count(), 1);
}
#include "ModelBaseTest.moc"
