// The traditional decryption, the header test of each encrypted member, and
// the password dialog.
#include <gtest/gtest.h>

#include <random>

#include "container/startup.h"
#include "decode/zip_crypto.h"
#include "ui/password_dialog.h"
#include "support/extract_fixture.h"
#include "support/sfx_fixture.h"

using namespace extract_test;

// Encrypt gives a 12-byte header whose last byte is the check byte 0x5A, then 5000 cipher bytes:
// 5012 in all. The chunk sizes cover one byte at a time, exactly the header (12), a chunk as large
// as the whole buffer (5012), and 2048, whose last chunk is shorter (2048, 2048, 916). Each must
// give the same plain text, so the key state has to carry over from one DecryptChunk call to the
// next.
TEST(ZipCrypto, DecryptionRunsOnFromChunkToChunk) {
    PrepareCore();
    std::mt19937 random(11);
    std::string plain(5000, '\0');
    for (char& c : plain) c = char(random());
    const std::string password = "p\xE4ss";  // bytes above 127 count as unsigned
    std::string cipher = Encrypt(plain, password, 0x5A);
    for (uint32_t chunk : {1u, 7u, 12u, 2048u, 5012u}) {
        SCOPED_TRACE(chunk);
        std::vector<uint8_t> bytes(cipher.begin(), cipher.end());
        // The keys are set again for each chunk size. Otherwise the pass would go on from the key
        // state where the previous pass ended.
        KeysFromPassword(password.c_str());
        // The last call takes only what is left. With a chunk of 2048 the calls get 2048, 2048 and
        // then 916.
        for (size_t at = 0; at < bytes.size(); at += chunk)
            DecryptChunk(bytes.data() + at, uint32_t(std::min<size_t>(chunk, bytes.size() - at)));
        EXPECT_EQ(bytes[11], 0x5A);
        EXPECT_TRUE(std::string(bytes.begin() + 12, bytes.end()) == plain);
    }
}

// Bit 0 of the flags marks the member as encrypted. The time's high byte (0x7A) passes as the
// check byte only when bit 3 (a data descriptor) is set. Without bit 3, only the CRC's high byte
// (0xC1) passes. Each wrong pairing reads as a wrong password even with the right one.
TEST(ZipCrypto, TheHeaderTestDecidesWhetherAMemberIsWritten) {
    const uint16_t time = 0x7A8F;  // high byte 0x7A
    const uint32_t crc = 0xC1000000u | 0x2345;  // high byte 0xC1: differs from the time's
    auto member = [&](uint16_t flags, uint8_t check, uint16_t method) {
        std::string data = "the member's secret content";
        // `flags | 1` makes every case an encrypted member, whatever flags the case passes.
        Member m{.name = "secret.txt", .data = data, .method = method, .flags = uint16_t(flags | 1), .time = time};
        m.crc = crc;
        std::string body = method == 8 ? RawDeflate(data) : data;
        // The value in `check` becomes the header's twelfth byte, the one the header test
        // compares.
        m.body = Encrypt(body, "right", check);
        return m;
    };
    struct Case {
        const char* what;
        Member member;
        std::optional<std::string> password;
        std::string message;  // empty: the member is written (and fails only its CRC)
    } cases[] = {
        {"no password stored", member(0, 0xC1, 8), std::nullopt, "No password specified"},
        {"wrong password", member(0, 0xC1, 8), "wrong", "Incorrect password specified"},
        {"right password, CRC check byte", member(0, 0xC1, 8), "right", ""},
        {"right password, stored member", member(0, 0xC1, 0), "right", ""},
        {"descriptor: the check byte is the time's", member(8, 0x7A, 8), "right", ""},
        {"descriptor: the CRC's byte does not pass", member(8, 0xC1, 8), "right",
         "Incorrect password specified"},
        {"no descriptor: the time's byte does not pass", member(0, 0x7A, 8), "right",
         "Incorrect password specified"},
    };
    // The plain member comes first in every archive. It is written in each case, and each case
    // ends with exactly one box and code 2, whether from the password or from the made-up CRC.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Options o;
        o.password = c.password;
        Extraction e = Extract(MakeZip({{.name = "plain.txt", .data = "plain"}, c.member}), o);
        EXPECT_EQ(e.code, 2);
        ASSERT_EQ(e.boxes.size(), 1u);
        EXPECT_EQ(ReadFile(e.host("out/plain.txt")), "plain");
        if (c.message.empty()) {
            // The CRC field was made up: the member decrypts and decodes, and
            // only the CRC test complains.
            EXPECT_EQ(ReadFile(e.host("out/secret.txt")), "the member's secret content");
            EXPECT_EQ(e.boxes[0].text.rfind("ZIP damaged: file C:\\out\\secret.txt: Bad CRC ", 0), 0u);
        } else {
            EXPECT_EQ(e.boxes[0].text, c.message);
            EXPECT_EQ(e.boxes[0].flags, 0x10u);
            // The output file was never created.
            EXPECT_FALSE(Exists(e.host("out/secret.txt")));
        }
    }
}

// The password is 253 'k's and a final 'z', so dropping only the last character gives different
// keys. That shows all 254 characters reach the key setup.
TEST(ZipCrypto, APasswordOf254CharactersIsUsedWhole) {
    std::string password(254, 'k');
    password[253] = 'z';
    auto archive = MakeZip({{.name = "s.txt", .data = "long key", .password = password}});
    Options o;
    o.password = password;
    Extraction e = Extract(archive, o);
    EXPECT_EQ(e.code, 0);
    EXPECT_EQ(ReadFile(e.host("out/s.txt")), "long key");
    o.password = password.substr(0, 253);
    EXPECT_EQ(Extract(archive, o).boxes.at(0).text, "Incorrect password specified");
}

// ---------------------------------------------------------------- the dialog

namespace {

// `answer` stays -1 until PasswordStep returns. `dialog` is the last window the idle hook saw, and
// stays null if no dialog ever waited.
struct DialogRun {
    int answer = -1;
    int dialogs = 0;
    std::string stored;  // "(none)" when there is no password
    HostWindow* dialog = nullptr;
};

// Run the password step with a person who does `act` each time the dialog
// waits; calls counts how often that was.
DialogRun RunPasswordStep(std::function<void(HostWindow*, int call)> act,
                          const char* previous = nullptr) {
    PrepareCore();
    // Crypto is reset, so a password stored by an earlier test cannot leak in. `previous` is
    // copied into a PlatAlloc buffer as the stored password.
    Crypto = CryptoState{};
    if (previous) {
        Crypto.StoredPassword = static_cast<char*>(PlatAlloc(uint32_t(strlen(previous) + 1)));
        strcpy(Crypto.StoredPassword, previous);
    }
    // With the flag set the step opens the dialog. With it clear, as
    // NoDialogWhileNothingIsEncrypted shows, it returns nonzero without one.
    Startup.EncryptedFlag = 1;
    HostWindow owner;
    owner.isDialog = true;
    DialogRun run;
    int calls = 0;
    // The hook runs each time the dialog waits for input, so `act` plays the person. `calls`
    // counts those waits from 0.
    Host().windows.idleHook = [&](HostWindow* d) {
        run.dialog = d;
        act(d, calls++);
    };
    run.answer = PasswordStep(&owner);
    run.dialogs = Host().windows.dialogsRun;
    run.stored = Crypto.StoredPassword ? Crypto.StoredPassword : "(none)";
    if (run.dialog) {
        EXPECT_EQ(run.dialog->owner, &owner);
    }
    return run;
}

}  // namespace

TEST(PasswordDialog, OkTakesTheFieldsText) {
    DialogRun run = RunPasswordStep([](HostWindow* d, int) {
        HostType(d, kIdPasswordField, "secret");
        HostClick(d, Id::Ok);
    }, "old");
    EXPECT_NE(run.answer, 0);
    EXPECT_EQ(run.stored, "secret");
    ASSERT_TRUE(run.dialog);
    EXPECT_EQ(run.dialog->text, "Marlup Self-Extractor - Password");
    ASSERT_TRUE(run.dialog->Child(kIdPasswordPrompt));
    EXPECT_EQ(run.dialog->Child(kIdPasswordPrompt)->text,
              "This self-extracting Zip file is password protected.\n\nPlease type the &password:");
}

TEST(PasswordDialog, AnEmptyFieldKeepsTheDialogOpenAndCancelKeepsThePassword) {
    std::vector<int> seen;
    // Call 0 clicks OK on an empty field. The dialog waits again, so call 1 happens, and its
    // Cancel returns 0 and leaves "old" stored.
    DialogRun run = RunPasswordStep([&](HostWindow* d, int call) {
        seen.push_back(call);
        HostClick(d, call == 0 ? Id::Ok : Id::Cancel);
    }, "old");
    EXPECT_EQ(seen, (std::vector<int>{0, 1}));  // still open after the empty OK
    EXPECT_EQ(run.answer, 0);
    EXPECT_EQ(run.stored, "old");
}

TEST(PasswordDialog, LongInputIsCutTo254Characters) {
    // Typing 300 characters stores 254 of them.
    DialogRun run = RunPasswordStep([](HostWindow* d, int) {
        HostType(d, kIdPasswordField, std::string(300, 'q'));
        HostClick(d, Id::Ok);
    });
    EXPECT_EQ(run.stored, std::string(254, 'q'));
}

TEST(PasswordDialog, NoDialogWhileNothingIsEncrypted) {
    PrepareCore();
    Startup.EncryptedFlag = 0;
    Host().windows.idleHook = [](HostWindow*) { FAIL() << "no dialog expected"; };
    EXPECT_NE(PasswordStep(nullptr), 0);
    EXPECT_EQ(Host().windows.dialogsRun, 0);
}

TEST(PasswordDialog, CentredOnTheScreen) {
    DialogRun run = RunPasswordStep([](HostWindow* d, int) { HostClick(d, Id::Cancel); });
    ASSERT_TRUE(run.dialog);
    const PlatRect& r = run.dialog->rect;
    EXPECT_LE(std::abs((r.left - 0) - (Host().windows.screenWidth - r.right)), 1);
    EXPECT_LE(std::abs((r.top - 0) - (Host().windows.screenHeight - r.bottom)), 1);
    EXPECT_EQ(Host().windows.topWindow, run.dialog);
}

TEST(PasswordDialog, TheSubstituteFontGoesToTheFieldOnly) {
    // The address of this static int serves only as a font value that no other control can already
    // have.
    static int font;
    DialogRun run = RunPasswordStep([](HostWindow* d, int) {
        HostClick(d, Id::Cancel);
    });
    ASSERT_TRUE(run.dialog);
    EXPECT_NE(run.dialog->Child(kIdPasswordField)->font, PlatFont(&font));

    // The second run is set up by hand because RunPasswordStep gives no way to set the
    // substitute-font fields between its PrepareCore and PasswordStep.
    PrepareCore();
    Crypto = CryptoState{};
    Startup.EncryptedFlag = 1;
    Startup.SubstituteFontInUse = 1;
    Startup.SubstituteDialogFont = &font;
    HostWindow* seen = nullptr;
    Host().windows.idleHook = [&](HostWindow* d) {
        seen = d;
        HostClick(d, Id::Cancel);
    };
    PasswordStep(nullptr);
    ASSERT_TRUE(seen);
    // Only the password field takes the substitute font; the prompt and the OK button do not.
    EXPECT_EQ(seen->Child(kIdPasswordField)->font, PlatFont(&font));
    EXPECT_NE(seen->Child(kIdPasswordPrompt)->font, PlatFont(&font));
    EXPECT_NE(seen->Child(Id::Ok)->font, PlatFont(&font));
}
