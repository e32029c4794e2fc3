// The student record's credentials, the remembered account, sync secrets, task tombstones and
// focus sessions; and a secure store that fails or never answers.

#include "db_test_env.h"

#include "database/adapters/json_record_adapters.h"
#include "database/adapters/stored_record.h"
#include "database/data_change.h"
#include "mod/ai/ai_config.h"
#include "mod/database_mod_ext.h"
#include "model/focus_device.h"
#include "utils/clock.h"

#include <quarn/binary_writer_impl.h>

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using DatabaseModExt::rememberedAccount;

// Writes a student record's JSON text as given, the way earlier releases stored it.
class RawScholarAdapter final : public quarn::TypeAdapter {
public:
    // A type of its own lets the dynamic_cast tests below recognise the adapter's values; a plain
    // string value would never reach write().
    struct Text final : quarn::Object {
        std::string json;
    };
    // The box stores this number with the record and the real store later picks its own adapter by
    // it, so it has to be the number under which student records are read. With another one,
    // getScholar() could not find the legacy record.
    int typeId() const override { return 5; }
    // Nothing is decoded through this adapter: its one user puts a record into a new box and
    // closes it, and the real store does the reading.
    quarn::Value read(quarn::BinaryReaderImpl&) const override { return {}; }
    void write(quarn::BinaryWriterImpl& w, const quarn::Value& v) const override
    {
        // The reference form of the cast throws std::bad_cast for any other object, so only values
        // that pass acceptsValue() may come here.
        w.writeString(dynamic_cast<const Text&>(*v.asObject()).json);
    }
    // The pointer form of the cast gives null for another type, which turns into false here
    // instead of an exception.
    bool isExactType(const quarn::Value& v) const override { return dynamic_cast<const Text*>(v.asObject()); }
    bool acceptsValue(const quarn::Value& v) const override { return isExactType(v); }
};

// The user name is an optional in Scholar, and assigning an empty QString still fills it:
// signedIn(QString(), QString()) is a record with an empty name, not one without a name.
Scholar signedIn(const QString& user, const QString& password)
{
    Scholar s;
    s.isLoggedIn = true;
    s.username = user;
    s.password = password;
    return s;
}

}  // namespace

// ---- student record ------------------------------------------------------------------------------

TEST(DatabaseScholar, CredentialsLiveInTheSecureStoreOnly)
{
    DbRun run;
    DatabaseHelper& db = run.start();
    runTask(db.setScholar(signedIn(QStringLiteral("3210001"), QStringLiteral("s3cret-pw"))));
    EXPECT_EQ(run.secure->peek(QStringLiteral("username")), QStringLiteral("3210001"));
    EXPECT_EQ(run.secure->peek(QStringLiteral("password")), QStringLiteral("s3cret-pw"));
    // This searches the raw bytes of the file. Text is stored there unencoded, as the legacy test
    // below shows with its own password, so a stored password would be found.
    EXPECT_FALSE(run.bytes(QStringLiteral("dbuser.quarn")).contains("s3cret-pw"));

    // The restart makes a new helper, so the credentials have to come back from the secure store,
    // which belongs to the run and outlives the helper. From here on the test uses run.db, not the
    // `db` of before.
    Scholar back = runTask(run.restart().getScholar());
    EXPECT_EQ(back.username, QStringLiteral("3210001"));
    EXPECT_EQ(back.password, QStringLiteral("s3cret-pw"));
    // A record read from the store points to the helper that read it, here the one made by the
    // restart.
    EXPECT_EQ(back.db, run.db.get());

    // Signing out removes the record and its credentials, never the remembered account.
    runTask(DatabaseModExt::rememberAccount(*run.db, QStringLiteral("3210001"), QStringLiteral("s3cret-pw")));
    runTask(run.db->removeScholar());
    EXPECT_FALSE(run.secure->contains(QStringLiteral("username")));
    EXPECT_FALSE(run.secure->contains(QStringLiteral("password")));
    EXPECT_FALSE(DatabaseHelper::read(run.db->scholarBox(), QStringLiteral("user")));
    EXPECT_EQ(run.secure->peek(QStringLiteral("mod_last_password")), QStringLiteral("s3cret-pw"));
    const auto remembered = runTask(rememberedAccount(*run.db));
    EXPECT_EQ(remembered.item1, QStringLiteral("3210001"));
    EXPECT_EQ(remembered.item2, QStringLiteral("s3cret-pw"));
}

TEST(DatabaseScholar, LegacyClearTextCredentialsMoveToTheSecureStoreAndLeaveTheFile)
{
    DbRun run;
    // A record of an earlier release: its JSON still carries the credentials.
    Json legacy = signedIn(QString(), QString()).toJson();
    // The credentials are put into the JSON by hand, so the record holds them whatever toJson()
    // does with those two fields.
    legacy["username"] = "3210002";
    legacy["password"] = "old-clear-pw";
    {
        // With this scheduler the raw store's operations finish within the call, which is why
        // result() can be taken at once without turning the event loop.
        quarn::InlineScheduler scheduler;
        quarn::QuarnImpl raw(scheduler);
        raw.init(QFile::encodeName(run.folder()).toStdString());
        // This separate store gets only the raw adapter, so it writes the JSON exactly as given
        // and the app's own student record adapter has no part in it.
        ASSERT_TRUE(raw.registerAdapter(std::make_shared<RawScholarAdapter>()).ok());
        auto box = raw.openBox("dbUser").result().value();
        auto text = std::make_shared<RawScholarAdapter::Text>();
        text->json = storedjson::encode(legacy);
        ASSERT_TRUE(box->put("user", quarn::Value(std::shared_ptr<const quarn::Object>(text))).result().ok());
        // The box is closed before run.start() opens the same file through the real store.
        box->close();
    }
    // Without this check the last two expectations could pass merely because the text had never
    // reached the file.
    ASSERT_TRUE(run.bytes(QStringLiteral("dbuser.quarn")).contains("old-clear-pw"));

    DatabaseHelper& db = run.start();
    run.secure->set(QStringLiteral("password"), QStringLiteral("newer-secure-pw"));
    Scholar s = runTask(db.getScholar());
    EXPECT_EQ(s.username, QStringLiteral("3210002"));
    // The secure store's own value wins; the missing one is filled from the legacy record.
    EXPECT_EQ(s.password, QStringLiteral("newer-secure-pw"));
    EXPECT_EQ(run.secure->peek(QStringLiteral("username")), QStringLiteral("3210002"));
    EXPECT_EQ(run.secure->peek(QStringLiteral("password")), QStringLiteral("newer-secure-pw"));

    runTask(db.setScholar(s));
    // A box file grows by appended frames, so writing the record again would by itself leave the
    // older frame, password included, in the file. The old bytes have to be gone, not just
    // superseded by a newer record.
    EXPECT_FALSE(run.bytes(QStringLiteral("dbuser.quarn")).contains("old-clear-pw"));
    EXPECT_FALSE(run.bytes(QStringLiteral("dbuser.quarn")).contains("newer-secure-pw"));
}

// ---- remembered account ----------------------------------------------------------------------------

TEST(DatabaseAccount, RememberedAccountFallsBackToTheAccountBox)
{
    DbRun run;
    DatabaseHelper& db = run.start();
    // With nothing remembered anywhere the result is a pair of empty strings, not an error.
    EXPECT_EQ(runTask(rememberedAccount(db)), (Tuple<QString, QString>{}));

    runTask(DatabaseModExt::rememberAccount(db, QString(), QString()));
    // Remembering an empty account writes nothing. The count starts from zero because the secure
    // store was empty at start-up, so the rewrite done there had no entry to write either.
    EXPECT_EQ(run.secure->writes(), 0);

    // The secure store knows the name but has no password. The same name stands in the account
    // box, and that match is what lets the box's password be used and moved; the next test shows a
    // mismatch.
    run.secure->set(QStringLiteral("mod_last_username"), QStringLiteral("3210003"));
    runTask(DatabaseHelper::putAndWait(db.accountBox(), QStringLiteral("lastUsername"), quarn::Value("3210003")));
    runTask(DatabaseHelper::putAndWait(db.accountBox(), QStringLiteral("lastPassword"), quarn::Value("box-pw")));
    const auto pair = runTask(rememberedAccount(db));
    EXPECT_EQ(pair.item1, QStringLiteral("3210003"));
    EXPECT_EQ(pair.item2, QStringLiteral("box-pw"));

    // The clear-text password moved to the secure store and left the box and its file.
    EXPECT_EQ(run.secure->peek(QStringLiteral("mod_last_password")), QStringLiteral("box-pw"));
    EXPECT_FALSE(DatabaseHelper::read(db.accountBox(), QStringLiteral("lastPassword")));
    // Reading the key is not enough: a deleted record is no longer found by its key while an older
    // frame with the password may still be in the file.
    EXPECT_FALSE(run.bytes(QStringLiteral("dbaccount.quarn")).contains("box-pw"));
    // The box's copy is gone by now, so after the restart the password can only come from the
    // secure store.
    EXPECT_EQ(runTask(rememberedAccount(run.restart())).item2, QStringLiteral("box-pw"));
}

TEST(DatabaseAccount, ClearTextPasswordStaysWhileTheSecureStoreCannotConfirm)
{
    DbRun run;
    DatabaseHelper& db = run.start();
    // The secure store holds no entry in this test yet, so at first the name and the password both
    // come from the account box.
    runTask(DatabaseHelper::putAndWait(db.accountBox(), QStringLiteral("lastUsername"), quarn::Value("3210004")));
    runTask(DatabaseHelper::putAndWait(db.accountBox(), QStringLiteral("lastPassword"), quarn::Value("box-pw")));

    run.secure->setWriteBehaviour(MemorySecureStore::Behaviour::Fail);
    EXPECT_EQ(runTask(rememberedAccount(db)).item2, QStringLiteral("box-pw"));
    // The box has the only copy at this point. It may be deleted only after the secure store has
    // confirmed its own, or a failed write would lose the password.
    EXPECT_TRUE(DatabaseHelper::read(db.accountBox(), QStringLiteral("lastPassword")));

    // A secure store naming another account gets no password of this one.
    run.secure->setWriteBehaviour(std::nullopt);
    run.secure->set(QStringLiteral("mod_last_username"), QStringLiteral("3219999"));
    runTask(rememberedAccount(db));
    EXPECT_FALSE(run.secure->contains(QStringLiteral("mod_last_password")));
    // The password that does not match is kept, not dropped, so the move below can still succeed.
    EXPECT_TRUE(DatabaseHelper::read(db.accountBox(), QStringLiteral("lastPassword")));

    // Once the pair can be written for the same account it moves.
    run.secure->set(QStringLiteral("mod_last_username"), QStringLiteral("3210004"));
    // The move is tried again at each such read; the earlier failure and the mismatch leave no
    // mark that would prevent it.
    runTask(rememberedAccount(db));
    EXPECT_EQ(run.secure->peek(QStringLiteral("mod_last_password")), QStringLiteral("box-pw"));
    EXPECT_FALSE(DatabaseHelper::read(db.accountBox(), QStringLiteral("lastPassword")));
}

// The remembered pair is two secure-store entries: whichever step of a new sign-in's write fails,
// the store never pairs the new name with the old account's password (nor the old name with the
// new password), and the account box's clear-text password of the old account is not used for it.
TEST(DatabaseAccount, ABrokenRememberNeverPairsANameWithAnotherAccountsPassword)
{
    // One row is one failing step: the secure-store entry concerned, whether its removal or its
    // write fails, and the pair that must be remembered afterwards.
    struct Case {
        const char* failing;
        bool removal;
        Tuple<QString, QString> remembered;
    };
    const QString oldUser = QStringLiteral("3210010");
    const QString newUser = QStringLiteral("3210011");
    // The rows follow the order of a new sign-in's steps: remove the old password, write the new
    // name, write the new password. If the removal fails, the old pair stays whole. If the name
    // fails, the old password is already gone, leaving the old name alone. If the new password
    // fails, the new name stands alone. Writing the name before removing the password could leave
    // the new name with "old-pw".
    const Case cases[] = {
        {"mod_last_password", true, {oldUser, QStringLiteral("old-pw")}},
        {"mod_last_username", false, {oldUser, QString()}},
        {"mod_last_password", false, {newUser, QString()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.removal ? "removing " : "writing ") + c.failing);
        DbRun run;
        DatabaseHelper& db = run.start();
        runTask(DatabaseModExt::rememberAccount(db, oldUser, QStringLiteral("old-pw")));
        // An earlier release's clear-text copy of the old account's password.
        runTask(DatabaseHelper::putAndWait(db.accountBox(), QStringLiteral("lastPassword"), quarn::Value("old-pw")));

        // The failure is set up only after the old account has been stored whole, so it hits the
        // second sign-in alone.
        if (c.removal) {
            run.secure->failRemovalsOf(QString::fromLatin1(c.failing));
        } else {
            run.secure->failWritesOf(QString::fromLatin1(c.failing));
        }
        // runTask() passes on what a task throws, so this line also shows that a failing step is
        // not reported to the caller as an exception.
        runTask(DatabaseModExt::rememberAccount(db, newUser, QStringLiteral("new-pw")));

        // In the second row the name is still the old one, and the box's "old-pw" would match it.
        // The expected password is empty all the same, so the clear-text copy must not fill the
        // gap.
        EXPECT_EQ(runTask(rememberedAccount(db)), c.remembered);
        EXPECT_EQ(runTask(rememberedAccount(run.restart())), c.remembered) << "after a restart";
        EXPECT_FALSE(run.bytes(QStringLiteral("dbaccount.quarn")).contains("old-pw"))
            << "the old account's clear-text password left the account box";
    }
}

// ---- a secure store that fails or hangs --------------------------------------------------------------

TEST(DatabaseSecureStore, StartUpRewriteOverwritesInPlaceAndStopsAtTheFirstTimeOut)
{
    DbRun run;
    // Entries placed with set() do not count as writes: after the first start writes() is 3, one
    // attempt for each of the three entries.
    run.secure->set(QStringLiteral("a"), QStringLiteral("1"));
    run.secure->set(QStringLiteral("b"), QStringLiteral("2"));
    run.secure->set(QStringLiteral("c"), QStringLiteral("3"));

    // Failing writes lose nothing: no entry is ever deleted first.
    run.secure->setWriteBehaviour(MemorySecureStore::Behaviour::Fail);
    run.start();
    EXPECT_EQ(run.secure->removes(), 0);
    // A write that fails at once does not end the rewrite, unlike one that times out: all three
    // entries are tried, and start-up still completes.
    EXPECT_EQ(run.secure->writes(), 3);
    EXPECT_EQ(run.secure->entries().size(), 3);

    // Writes that never answer: the first one times out and the rest are not tried.
    run.secure->setWriteBehaviour(MemorySecureStore::Behaviour::Hang);
    run.restart();
    // The count runs on over the restart: three failed writes from the first start plus the single
    // one that hung.
    EXPECT_EQ(run.secure->writes(), 4);
    EXPECT_EQ(run.secure->hungCount(), 1);
    EXPECT_TRUE(run.db->isInitialized());
    // This ends the request still held by the store before the run is torn down.
    run.secure->release();
}

TEST(DatabaseSecureStore, NeverAnsweringStoreCostsStartUpOneTimeOutPerStep)
{
    DbRun run;
    DatabaseHelper& first = run.start();
    runTask(first.setScholar(signedIn(QStringLiteral("3210005"), QStringLiteral("pw"))));
    // The account box holds the name but no password, which decides what can be remembered below
    // while the secure store is silent.
    runTask(DatabaseHelper::putAndWait(first.accountBox(), QStringLiteral("lastUsername"), quarn::Value("3210005")));
    run.stop();

    // Here every kind of request hangs, reads and listings included, whereas setWriteBehaviour()
    // in the test above concerns writes only.
    run.secure->setBehaviour(MemorySecureStore::Behaviour::Hang);
    QElapsedTimer clock;
    clock.start();
    DatabaseHelper& db = run.start();
    Scholar s = runTask(db.getScholar());
    const auto remembered = runTask(rememberedAccount(db));
    const qint64 elapsed = clock.elapsed();

    // What start-up reads before the UI, each step bounded by one time-out: the rewrite's listing
    // in init, the two concurrent credential reads, and the remembered user name.
    const qint64 limit = run.limits.secureStore.count();
    // With a limit of 100 ms, for example, the three steps must take at least 270 ms and less than
    // 5300 ms. The 30 ms allow for timers that fire slightly early, the 5 seconds for a busy
    // machine.
    EXPECT_GE(elapsed, 3 * limit - 30);
    EXPECT_LT(elapsed, 3 * limit + 5000);
    // The sign-in state comes from the box and survives the silent secure store. The user name is
    // left without a value, which callers can tell from an empty name.
    EXPECT_TRUE(s.isLoggedIn);
    EXPECT_FALSE(s.username.has_value());
    EXPECT_EQ(remembered.item1, QStringLiteral("3210005"));
    EXPECT_TRUE(remembered.item2.isEmpty());

    EXPECT_EQ(runTask(db.getSyncSecret(QStringLiteral("sync.webdav.url"))), QString());
    run.secure->release();
}

// A locked keyring answers a save only once the person has answered its prompt: the sign-in's
// save and the remembered account wait for that answer, long past the secure-store limit, and
// land; a store that then refuses fails the save.
TEST(DatabaseSecureStore, TheSignInsSaveWaitsForTheKeyringsAnswer)
{
    DbRun run;
    DatabaseHelper& db = run.start();
    run.secure->setBehaviour(MemorySecureStore::Behaviour::Hang);
    // The condition is never true, so the event loop runs for the full four limits and any
    // time-out shorter than that would fire.
    const auto waitPastTheLimit = [&] { spinUntil([] { return false; }, 4 * run.limits.secureStore); };

    // A QCoro task starts when it is called and runs to its first wait, so both operations are
    // under way together before either is awaited.
    QCoro::Task<> saving = db.setScholar(signedIn(QStringLiteral("3210006"), QStringLiteral("pw6")));
    QCoro::Task<> remembering = DatabaseModExt::rememberAccount(db, QStringLiteral("3210006"), QStringLiteral("pw6"));
    waitPastTheLimit();
    EXPECT_FALSE(saving.isReady());
    EXPECT_FALSE(remembering.isReady());
    // setScholar() has sent its two writes side by side, while rememberAccount() is held at its
    // first step, the removal. Had it gone on to its own two writes without an answer, the count
    // would be 5.
    EXPECT_EQ(run.secure->writes() + run.secure->removes(), 3) << "the two credentials and the old remembered password";

    // The prompt is answered: the remembered pair goes on in its order, each step waiting again.
    while (run.secure->hungCount() > 0) {
        // An answer lets waiting tasks go on once events are processed, and the remembered pair
        // then sends its next request, which hangs in turn. The loop ends when an answer brings no
        // further request.
        run.secure->answer();
        QCoreApplication::processEvents();
    }
    runTask(std::move(saving));
    runTask(std::move(remembering));
    EXPECT_EQ(run.secure->peek(QStringLiteral("username")), QStringLiteral("3210006"));
    EXPECT_EQ(run.secure->peek(QStringLiteral("password")), QStringLiteral("pw6"));
    EXPECT_EQ(run.secure->peek(QStringLiteral("mod_last_username")), QStringLiteral("3210006"));
    EXPECT_EQ(run.secure->peek(QStringLiteral("mod_last_password")), QStringLiteral("pw6"));

    // The prompt dismissed: the save fails, after however long that took.
    QCoro::Task<> refused = db.setScholar(signedIn(QStringLiteral("3210007"), QStringLiteral("pw7")));
    waitPastTheLimit();
    EXPECT_FALSE(refused.isReady());
    // Here release() makes the held requests fail, whereas answer() above let them succeed.
    run.secure->release();
    EXPECT_THROW(runTask(std::move(refused)), SecureStoreError);
    // The refused write has overwritten nothing: the name of the earlier, successful save is still
    // there.
    EXPECT_EQ(run.secure->peek(QStringLiteral("username")), QStringLiteral("3210006"));
}

// ---- sync secrets ------------------------------------------------------------------------------------

TEST(DatabaseSyncSecrets, OnlyTheFiveKeysTravelAndEmptyValuesChangeNothing)
{
    DbRun run;
    DatabaseHelper& db = run.start();
    // AiConfig is one instance for the whole process, so it is reset before and after. It is given
    // this run's secure store, which makes the AI key received below appear among the entries
    // checked here.
    AiConfig::instance().reset();
    AiConfig::instance().setSecureStore(run.secure);

    const int readsBefore = run.secure->reads();
    EXPECT_EQ(runTask(db.getSyncSecret(QStringLiteral("password"))), QString());
    // "password" is also the entry that holds the sign-in password. A key outside the sync list is
    // turned away before the secure store is asked, so that password cannot be fetched through
    // this call.
    EXPECT_EQ(run.secure->reads(), readsBefore);

    // Each entry goes a different way: the address to the options box, the WebDAV password to
    // "webdav_password", the map key under its name with the prefix "sync:", the AI key to
    // "ai_api_key" without its surrounding spaces, and the last one nowhere.
    runTask(db.applySyncSecrets({{QStringLiteral("sync.webdav.url"), QStringLiteral("https://dav.example/")},
                                        {QStringLiteral("sync.webdav.password"), QStringLiteral("p\"w")},
                                        {QStringLiteral("nav.amapKey"), QStringLiteral("amap")},
                                        {QStringLiteral("ai.apiKey"), QStringLiteral("  sk-test  ")},
                                        {QStringLiteral("password"), QStringLiteral("not-a-sync-secret")}}));
    // The WebDAV account lands where the WebDAV settings keep it.
    const auto url = DatabaseHelper::read(db.optionsBox(), QStringLiteral("webdav_url"));
    ASSERT_TRUE(url && url->as<std::string>());
    EXPECT_EQ(*url->as<std::string>(), "https://dav.example/");
    EXPECT_EQ(run.secure->peek(QStringLiteral("webdav_password")), QStringLiteral("p\"w"));
    EXPECT_FALSE(run.secure->contains(QStringLiteral("sync:sync.webdav.url")));
    EXPECT_FALSE(run.secure->contains(QStringLiteral("sync:sync.webdav.password")));
    EXPECT_EQ(run.secure->peek(QStringLiteral("sync:nav.amapKey")), QStringLiteral("amap"));
    EXPECT_EQ(run.secure->peek(QStringLiteral("ai_api_key")), QStringLiteral("sk-test"));
    EXPECT_FALSE(run.secure->contains(QStringLiteral("password")));
    EXPECT_FALSE(run.secure->contains(QStringLiteral("sync:password")));

    // An empty value received never removes a stored secret.
    runTask(db.applySyncSecrets({{QStringLiteral("sync.webdav.password"), QString()}}));
    EXPECT_EQ(run.secure->peek(QStringLiteral("webdav_password")), QStringLiteral("p\"w"));

    const SyncSecrets::Map all = runTask(db.getSyncSecrets());
    // The values are gathered from all those places under their sync names again; a key without a
    // value is left out, not listed as empty.
    EXPECT_EQ(all, (SyncSecrets::Map{{QStringLiteral("ai.apiKey"), QStringLiteral("sk-test")},
                                     {QStringLiteral("nav.amapKey"), QStringLiteral("amap")},
                                     {QStringLiteral("sync.webdav.url"), QStringLiteral("https://dav.example/")},
                                     {QStringLiteral("sync.webdav.password"), QStringLiteral("p\"w")}}));

    // Setting one empty removes it.
    runTask(db.setSyncSecret(QStringLiteral("sync.webdav.password"), QString()));
    // An empty value means removal only when set here directly; the same empty value received
    // through applySyncSecrets() above left the entry alone.
    EXPECT_FALSE(run.secure->contains(QStringLiteral("webdav_password")));
    AiConfig::instance().reset();
}

TEST(DatabaseSyncSecrets, FilterKeepsInputOrderAndDropsTheRest)
{
    const SyncSecrets::Map in{{QStringLiteral("sync.webdav.password"), QStringLiteral("p")},
                              {QStringLiteral("nav.amapKey"), QString()},
                              {QStringLiteral("other"), QStringLiteral("x")},
                              {QStringLiteral("ai.apiKey"), QStringLiteral("k")}};
    // "nav.amapKey" is a known key but empty, and "other" is not a sync key, so both go, for
    // different reasons. The remaining two keep the order of the input.
    EXPECT_EQ(SyncSecrets::filter(in), (SyncSecrets::Map{{QStringLiteral("sync.webdav.password"), QStringLiteral("p")},
                                                         {QStringLiteral("ai.apiKey"), QStringLiteral("k")}}));
}

// ---- tombstones ---------------------------------------------------------------------------------------

TEST(DatabaseTombstones, AddKeepsPlacesMovesTimesAndSkipsUnreadableElements)
{
    DbRun run;
    DatabaseHelper& db = run.start();
    // The time stands still at 9:00 on 1 June 2025, so the stamp of a new tombstone can be
    // compared exactly.
    ManualClock clock(DateTime::local(2025, 6, 1, 9));
    Clock::install(&clock);

    // Two elements are readable. Of the others, one is a map without a deletion time and one is no
    // map at all; neither may hide "b", which comes after them.
    quarn::ValueList stored{
        quarn::ValueMap{{quarn::Value("uid"), quarn::Value("a")}, {quarn::Value("deletedAt"), quarn::Value("2025-01-01T00:00:00.000")}},
        quarn::ValueMap{{quarn::Value("uid"), quarn::Value("broken")}},
        quarn::Value("not a map"),
        quarn::ValueMap{{quarn::Value("uid"), quarn::Value("b")}, {quarn::Value("deletedAt"), quarn::Value("2025-02-01T00:00:00.000")}},
    };
    runTask(DatabaseHelper::putAndWait(db.tombstoneBox(), QStringLiteral("tombstones"), quarn::Value(stored)));
    auto read = DatabaseModExt::getTombstones(db);
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[0].uid, QStringLiteral("a"));
    EXPECT_EQ(read[1].uid, QStringLiteral("b"));

    const QByteArray before = run.bytes(QStringLiteral("dbtombstones.quarn"));
    runTask(DatabaseModExt::addTombstones(db, {}));
    // A write, even of unchanged tombstones, would add a frame to the file, so equal bytes show
    // that an empty list writes nothing.
    EXPECT_EQ(run.bytes(QStringLiteral("dbtombstones.quarn")), before);

    runTask(DatabaseModExt::addTombstones(db, {QStringLiteral("c"), QStringLiteral("a")}));
    // The installed clock is a local variable of this test, so it is taken out again before the
    // test ends.
    Clock::install(nullptr);
    read = DatabaseModExt::getTombstones(run.restart());
    ASSERT_EQ(read.size(), 3);
    // From [a, b] and the added [c, a] comes [a, b, c]: "a" keeps its place but takes the new
    // time, "b" keeps both, and "c" goes to the end.
    EXPECT_EQ(read[0].uid, QStringLiteral("a"));
    EXPECT_EQ(read[0].deletedAt, DateTime::local(2025, 6, 1, 9));
    EXPECT_EQ(read[1].uid, QStringLiteral("b"));
    // The stored text names no time zone and is read as local time.
    EXPECT_EQ(read[1].deletedAt, DateTime::local(2025, 2, 1));
    EXPECT_EQ(read[2].uid, QStringLiteral("c"));
}

// ---- focus sessions and cached pages -----------------------------------------------------------------

TEST(DatabaseFocus, SessionsNewestFirstWithDeviceLabelsAndChangeSignals)
{
    DbRun run;
    DatabaseHelper& db = run.start();
    int syncRequests = 0;
    // The schedulers are registered for the whole process and this one refers to a local counter,
    // so both must be unregistered before the test returns.
    data_change::registerSyncScheduler(QStringLiteral("test"), [&] { ++syncRequests; });
    // A scheduler that throws must neither make the save fail nor keep the other one from being
    // called; the counts below would show the latter.
    data_change::registerSyncScheduler(QStringLiteral("broken"), [] { throw std::runtime_error("not ready"); });

    FocusSession older;
    older.startedAt = DateTime::local(2025, 3, 1, 8);
    older.endedAt = DateTime::local(2025, 3, 1, 9);
    FocusSession newer;
    // The missing end time is what makes this session the unfinished one further down.
    newer.startedAt = DateTime::local(2025, 3, 2, 8);
    // The sessions are saved oldest first and expected newest first, so handing them back in the
    // order of saving would fail.
    runTask(db.saveFocusSession(older));
    runTask(db.saveFocusSession(newer));
    EXPECT_EQ(syncRequests, 2);

    auto sessions = run.restart().getFocusSessions();
    ASSERT_EQ(sessions.size(), 2);
    EXPECT_EQ(sessions[0].uid, newer.uid);
    EXPECT_EQ(sessions[1].uid, older.uid);
    ASSERT_EQ(run.db->getUnfinishedFocusSessions().size(), 1);
    EXPECT_EQ(run.db->getUnfinishedFocusSessions()[0].uid, newer.uid);
    // Saving also recorded which kind of device each session ran on. The labels are kept apart
    // from the sessions, as one text in the options box that maps uids to labels.
    const auto labels = FocusDevice::labelsFromText(QString::fromStdString(
        *DatabaseHelper::read(run.db->optionsBox(), QStringLiteral("focusDeviceLabels"))->as<std::string>()));
    EXPECT_EQ(labels.value(older.uid), QStringLiteral("电脑"));

    runTask(run.db->deleteFocusSession(older.uid));
    EXPECT_EQ(run.db->getFocusSessions().size(), 1);
    // The third request comes from the deletion; the restart and the reads in between asked for
    // none.
    EXPECT_EQ(syncRequests, 3);
    const auto deleted = FocusDevice::deletedUidsFromText(QString::fromStdString(
        *DatabaseHelper::read(run.db->optionsBox(), QStringLiteral("focusDeletedUids"))->as<std::string>()));
    // The deleted session's uid stays behind in a list in the options box, although the session
    // itself is no longer returned.
    EXPECT_EQ(deleted, QStringList{older.uid});
    data_change::unregisterSyncScheduler(QStringLiteral("test"));
    data_change::unregisterSyncScheduler(QStringLiteral("broken"));
}

TEST(DatabaseRecords, CachedPagesAndBoxesBeforeInit)
{
    DbRun run;
    // This makes the helper without opening its boxes, which start() would do as well.
    run.makeHelper();
    // Reading before init() throws instead of returning an empty list, which a caller could take
    // for a student without tasks.
    EXPECT_THROW(run.db->getTaskList(), DatabaseError);
    runTask(run.db->init());
    EXPECT_THROW(runTask(run.db->init()), DatabaseError);

    runTask(run.db->setCachedWebPage(QStringLiteral("timetable"), QStringLiteral("<html>课表</html>")));
    runTask(run.db->setCachedWebPage(QStringLiteral("exams"), QStringLiteral("{}")));
    EXPECT_EQ(run.db->getCachedWebPage(QStringLiteral("timetable")), QStringLiteral("<html>课表</html>"));
    runTask(run.db->removeAllCachedWebPage());
    EXPECT_FALSE(run.db->getCachedWebPage(QStringLiteral("timetable")).has_value());
    // This page is checked after a restart, so the removal must have reached the file and not only
    // the open box. A removed page has no value, which differs from a stored empty text.
    EXPECT_FALSE(run.restart().getCachedWebPage(QStringLiteral("exams")).has_value());
}

// A task's change stamps come back from the store as they were made, to the microsecond, after a
// restart: a stamp read back earlier than the same version held on another computer would lose
// to a version made after it. Stamps without microseconds, and a record of a build that keeps
// none, read as whole milliseconds.
TEST(DatabaseRecords, TaskStampsKeepTheirMicrosecondsAcrossARestart)
{
    // This is a whole number of seconds, so any fraction found in a stamp was added by the case
    // itself.
    const DateTime due = DateTime::fromMicrosecondsSinceEpoch(1'700'000'000'000'000);
    // The remainders are chosen to show a loss: 999 microseconds would become 0 when cut to
    // milliseconds and a full millisecond when rounded. The row without stamps makes sure that
    // none are invented.
    const struct {
        const char* name;
        std::optional<DateTime> created;
        std::optional<DateTime> updated;
    } cases[] = {
        {"both with microseconds", due.addMicroseconds(437), due.addSeconds(60).addMicroseconds(999)},
        {"only the edit's", due, due.addMicroseconds(1)},
        {"whole milliseconds", due.addMilliseconds(3), due.addMilliseconds(4)},
        {"no stamps", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DbRun run;
        Task task(due, due, due);
        task.uid = QStringLiteral("t");
        task.createdAt = c.created;
        task.updatedAt = c.updated;
        // Saving must keep the stamps it is given; setting the edit time anew at this point would
        // fail every row.
        runTask(run.start().setTaskList({task}));
        run.stop();
        // The second start opens the same folder with a new helper, so the stamps compared below
        // have been through the file.
        const QList<Task> read = run.start().getTaskList();
        ASSERT_EQ(read.size(), 1);
        EXPECT_EQ(read[0].createdAt, c.created);
        EXPECT_EQ(read[0].updatedAt, c.updated);
    }
}
