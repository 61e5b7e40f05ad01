// The text entry: the pad built from the keys, the Arcade cycler with its repeat and
// limits, the Danzeff keyboard typing, the ways out of both, and the blinking cursor.
// Each entry is driven from the flip hook: after frame n it changes the keys or pushes
// events for frame n + 1 and records the text.
#include <SDL/SDL_ttf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/state.h"
#include "core/config.h"
#include "core/screen.h"
#include "display/transition.h"
#include "support/support.h"
#include "ui/danzeff.h"
#include "ui/textinput.h"

namespace {

const int MAXLEN = 46;       // what every caller passes
const int FRAME_LIMIT = 200; // an entry still open after this many frames has failed
const char GUARD = 0x7F;     // fills the buffer past the bytes the entry may write

// ---- the driver --------------------------------------------------------------------
std::map<int, std::vector<std::function<void()>>> actions;  // run after frame n (0: before)
std::vector<std::string> texts;                              // texts[n - 1]: after frame n
std::function<void(int)> inspect;                            // looks at screen after frame n
char *entry;                                                 // the buffer being typed into

void on(int frame, std::function<void()> f) { actions[frame].push_back(std::move(f)); }

void setkey(SDLKey k, bool down) { SDL_GetKeyState(nullptr)[k] = down ? 1 : 0; }
void allup() { memset(SDL_GetKeyState(nullptr), 0, SDLK_LAST); }

void pushkey(Uint8 type, int sym)
{
    SDL_Event e{};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = (SDLKey)sym;
    SDL_PushEvent(&e);
}

void pushbutton(int n)
{
    SDL_Event e{};
    e.type = SDL_JOYBUTTONDOWN;
    e.jbutton.button = (Uint8)n;
    e.jbutton.state = SDL_PRESSED;
    SDL_PushEvent(&e);
}

void pushquit()
{
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

void run(int frame)
{
    auto it = actions.find(frame);
    if (it != actions.end())
        for (auto &f : it->second)
            f();
}

void onflip()
{
    texts.push_back(entry);
    int n = (int)texts.size();
    if (inspect)
        inspect(n);
    if (n >= FRAME_LIMIT)
        throw std::runtime_error("the entry did not end");  // unwinds out of textinput
    run(n);
}

// Events of the Arcade method: "u+" "u-" "d+" "d-" key down and up, "r" "l" "ret" "esc"
// "tab" "spc" key down, "jN" joystick button N, "quit"; "tok*N" repeats a token.
void pushtokens(const std::string &batch)
{
    std::istringstream in(batch);
    std::string tok;
    while (in >> tok) {
        int times = 1;
        size_t star = tok.find('*');
        if (star != std::string::npos) {
            times = atoi(tok.c_str() + star + 1);
            tok.resize(star);
        }
        for (int i = 0; i < times; i++) {
            if (tok == "u+") pushkey(SDL_KEYDOWN, SDLK_UP);
            else if (tok == "u-") pushkey(SDL_KEYUP, SDLK_UP);
            else if (tok == "d+") pushkey(SDL_KEYDOWN, SDLK_DOWN);
            else if (tok == "d-") pushkey(SDL_KEYUP, SDLK_DOWN);
            else if (tok == "r") pushkey(SDL_KEYDOWN, SDLK_RIGHT);
            else if (tok == "l") pushkey(SDL_KEYDOWN, SDLK_LEFT);
            else if (tok == "ret") pushkey(SDL_KEYDOWN, SDLK_RETURN);
            else if (tok == "esc") pushkey(SDL_KEYDOWN, SDLK_ESCAPE);
            else if (tok == "tab") pushkey(SDL_KEYDOWN, SDLK_TAB);
            else if (tok == "spc") pushkey(SDL_KEYDOWN, SDLK_SPACE);
            else if (tok == "quit") pushquit();
            else if (tok[0] == 'j') pushbutton(atoi(tok.c_str() + 1));
            else ADD_FAILURE() << "bad token " << tok;
        }
    }
}

void arcadescript(const std::map<int, std::string> &batches)
{
    for (const auto &b : batches) {
        std::string events = b.second;
        on(b.first, [events] { pushtokens(events); });
    }
}

// Danzeff typing: chord i is held during frame 2i + 2 and released for frame 2i + 3.
void chords(const std::vector<std::vector<SDLKey>> &list)
{
    for (size_t i = 0; i < list.size(); i++) {
        std::vector<SDLKey> keys = list[i];
        on(2 * (int)i + 1, [keys] {
            allup();
            for (SDLKey k : keys)
                setkey(k, true);
        });
        on(2 * (int)i + 2, [] { allup(); });
    }
}

// Runs one entry with the method given and returns its text. The buffer is checked for
// writes past maxlen + 2 bytes.
int ended = -1;  // what the last entry returned: 1 confirmed, 0 cancelled

std::string type(int keyboard, int maxlen = MAXLEN, const char *start = "")
{
    config.keyboard = keyboard;
    char buffer[MAXLEN + 16];
    memset(buffer, GUARD, sizeof buffer);
    memcpy(buffer, start, strlen(start) + 1);  // "": a new text
    entry = buffer;
    texts.clear();
    run(0);
    ended = textinput(video_next, 8, 40, buffer, maxlen);
    for (size_t i = (size_t)maxlen + 2; i < sizeof buffer; i++)
        EXPECT_EQ(buffer[i], GUARD) << "written past the buffer at " << i;
    return buffer;
}

void drain()
{
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
}

// The keyboard at rest in the letters layout, whatever an earlier entry left.
void settle()
{
    Pad rest{};
    rest.lx = rest.ly = 128;
    Pad c = rest;
    c.buttons = 0x2000;
    c.lx = c.ly = 64;
    danzeff_key(rest);
    bool digits = danzeff_key(c) == '1';
    danzeff_key(rest);
    if (digits) {
        Pad mode = rest;
        mode.buttons = 0x0100;
        danzeff_key(mode);
        danzeff_key(rest);
    }
}

struct TextInputTest : ::testing::Test {
    RunDir dir;
    void SetUp() override
    {
        video_start();
        config_defaults();
        drain();
        allup();
        settle();
        actions.clear();
        inspect = nullptr;
        flip_hook = onflip;
    }
    void TearDown() override
    {
        flip_hook = nullptr;
        inspect = nullptr;
        actions.clear();
        allup();
        drain();
        config_defaults();
    }
};

const std::vector<SDLKey> A_KEY = {SDLK_UP, SDLK_LEFT, SDLK_LSHIFT};  // slot 1, top left
const std::vector<SDLKey> RETURN = {SDLK_RETURN};

}  // namespace

TEST_F(TextInputTest, PadFollowsTheKeys)
{
    struct Case {
        std::vector<SDLKey> keys;
        uint32_t buttons;
        uint8_t lx, ly;
    } cases[] = {
        {{}, 0, 128, 128},
        {{SDLK_LSHIFT}, 0x8000, 128, 128},
        {{SDLK_LCTRL}, 0x2000, 128, 128},
        {{SDLK_LALT}, 0x4000, 128, 128},
        {{SDLK_SPACE}, 0x1000, 128, 128},
        {{SDLK_TAB}, 0x0100, 128, 128},
        {{SDLK_BACKSPACE}, 0x0200, 128, 128},
        {{SDLK_RETURN}, 0x0008, 128, 128},
        {{SDLK_ESCAPE}, 0x0001, 128, 128},
        {{SDLK_UP}, 0, 128, 64},
        {{SDLK_DOWN}, 0, 128, 192},
        {{SDLK_UP, SDLK_DOWN}, 0, 128, 64},
        {{SDLK_LEFT}, 0, 64, 128},
        {{SDLK_RIGHT}, 0, 192, 128},
        {{SDLK_LEFT, SDLK_RIGHT}, 0, 64, 128},
        {{SDLK_RIGHT, SDLK_DOWN, SDLK_LSHIFT, SDLK_ESCAPE}, 0x8001, 192, 192},
        {{SDLK_a, SDLK_RSHIFT, SDLK_RCTRL, SDLK_RALT, SDLK_KP_ENTER}, 0, 128, 128},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.buttons);
        allup();
        for (SDLKey key : k.keys)
            setkey(key, true);
        Pad pad;
        memset(&pad, 0xA5, sizeof pad);
        readpad(&pad);
        EXPECT_EQ(pad.time, 0u);
        EXPECT_EQ(pad.buttons, k.buttons);
        EXPECT_EQ(pad.lx, k.lx);
        EXPECT_EQ(pad.ly, k.ly);
        for (uint8_t b : pad.reserved)
            EXPECT_EQ(b, 0);
    }
}

TEST_F(TextInputTest, ArcadeEditsTheLastCharacter)
{
    struct Case {
        const char *what;
        std::map<int, std::string> batches;  // events pushed after frame n
        const char *expect;
    } cases[] = {
        {"confirm at once", {{0, "ret"}}, " "},
        {"right then return leaves a space", {{0, "u+"}, {1, "u- r"}, {2, "ret"}}, "A "},
        {"left at the first character", {{0, "l l"}, {1, "ret"}}, " "},
        {"left removes the last", {{0, "u+"}, {1, "u- r"}, {2, "u+"}, {3, "u- l"}, {4, "ret"}}, "A"},
        {"press and release between frames", {{0, "u+ u-"}, {1, "d+ d-"}, {2, "ret"}}, " "},
        {"other keys ignored", {{0, "esc tab spc"}, {1, "ret"}}, " "},
        {"return ends before the events after it", {{0, "ret r u+"}}, " "},
        {"joystick button 13 ends, no other does",
         {{0, "u+"}, {1, "u- j0 j1 j2 j3 j4 j5 j6 j7 j8 j9 j10 j11 j12 j14 j20 j255"}, {3, "j13"}},
         "A"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        actions.clear();
        arcadescript(k.batches);
        EXPECT_EQ(type(0), k.expect);
        drain();
    }
}

TEST_F(TextInputTest, ArcadeAlphabetCyclesBothWays)
{
    // Taps, each pressed after frame 2i and released after frame 2i + 1.
    const char *taps = "DUUDD";
    const char *after = "9 A 9";
    int n = (int)strlen(taps);
    for (int i = 0; i < n; i++) {
        std::string k = taps[i] == 'U' ? "u" : "d";
        on(2 * i, [k] { pushtokens(k + "+"); });
        on(2 * i + 1, [k] { pushtokens(k + "-"); });
    }
    // Then Down held from 9: 8 at once, 7..0 and Z from its 11th frame on; released, Up
    // gives 0 again and Down Z.
    int hold = 2 * n;
    arcadescript({{hold, "d+"}, {hold + 19, "d-"}, {hold + 20, "u+"}, {hold + 21, "u-"},
                  {hold + 22, "d+"}, {hold + 23, "d-"}, {hold + 24, "ret"}});
    type(0);
    ASSERT_GE((int)texts.size(), hold + 24);
    for (int i = 0; i < n; i++)
        EXPECT_EQ(texts[2 * i], std::string(1, after[i])) << "tap " << i;
    std::string held;
    for (int f = hold; f < hold + 19; f++)
        held += texts[f];
    EXPECT_EQ(held, "888888888876543210Z");
    EXPECT_EQ(texts[hold + 20], "0");
    EXPECT_EQ(texts[hold + 22], "Z");
}

TEST_F(TextInputTest, ArcadeRepeatsAfterTenFrames)
{
    // Up to A, then Up held from frame 3 to frame 15.
    arcadescript({{0, "u+"}, {1, "u-"}, {2, "u+"}, {15, "u-"}, {16, "ret"}});
    type(0);
    ASSERT_GE(texts.size(), 16u);
    std::string seen;
    for (int f = 1; f <= 16; f++)
        seen += texts[f - 1];
    // frame:     1234567890123456
    EXPECT_EQ(seen, "AABBBBBBBBBBCDEE");
}

TEST_F(TextInputTest, ArcadeHoldsAtMostMaxlenPlusOne)
{
    arcadescript({{0, "u+"}, {1, "u- r*50"}, {2, "u+"}, {3, "u- l r"}, {4, "ret"}});
    std::string text = type(0);
    EXPECT_EQ(text, "A" + std::string(MAXLEN, ' '));
    EXPECT_EQ(texts[2], "A" + std::string(MAXLEN - 1, ' ') + "A");
}

TEST_F(TextInputTest, QuitRequestEndsEitherEntryWithTheStateFilesWritten)
{
    // The Danzeff once dropped the request with the keys it pumps; a key held down
    // through the request does not hide it.
    for (int keyboard : {0, 1}) {
        SCOPED_TRACE(keyboard);
        unlink("data/config.dat");
        unlink("data/favorite.dat");
        actions.clear();
        texts.clear();
        allup();
        if (keyboard == 0) {
            arcadescript({{0, "u+"}, {1, "u- quit"}, {2, "ret"}});
        } else {
            on(1, [] { setkey(SDLK_LALT, true); });
            on(2, pushquit);
            on(3, [] { setkey(SDLK_RETURN, true); });
        }
        state_loaded = 1;
        EXPECT_EXIT(type(keyboard), ::testing::ExitedWithCode(0), "");
        state_loaded = 0;
        std::string saved = readfile("data/config.dat");
        ASSERT_EQ(saved.size(), 28u);
        EXPECT_EQ(saved[12], keyboard);
        EXPECT_EQ(readfile("data/favorite.dat").size(), 6336u);
    }
}

TEST_F(TextInputTest, CursorBlinksAfterTheFirstPCharacters)
{
    ASSERT_NE(media_font, nullptr);
    int wa = 0, was = 0, wu = 0, h = 0, ignore = 0;
    TTF_SizeText(media_font, "A", &wa, &h);
    TTF_SizeText(media_font, "A ", &was, &ignore);
    TTF_SizeText(media_font, "_", &wu, &ignore);
    ASSERT_GT(h, 0);
    // What lies around the text line stays: the line is cleared from 8 to 311 only.
    SDL_FillRect(video_next, nullptr, SDL_MapRGB(video_next->format, 255, 255, 255));

    std::vector<int> shown;  // frames from the third on (text "A ", p 1) showing the cursor
    std::vector<int> bad;    // frames whose cursor was not where it belongs
    inspect = [&](int n) {
        EXPECT_EQ(as565(pixel(video_screen, 7, 40)), 0xF8FCF8u) << n;
        EXPECT_EQ(as565(pixel(video_screen, 312, 40 + h - 1)), 0xF8FCF8u) << n;
        EXPECT_EQ(as565(pixel(video_screen, 311, 40)), 0u) << n;
        EXPECT_EQ(as565(pixel(video_screen, 8, 40 + h - 1)), 0u) << n;
        EXPECT_EQ(as565(pixel(video_screen, 8, 40 + h)), 0xF8FCF8u) << n;
        if (n < 3)
            return;
        int first = -1;  // leftmost lit pixel right of the "A"
        for (int px = 8 + wa; px < 312 && first < 0; px++)
            for (int py = 40; py < 40 + h; py++)
                if (as565(pixel(video_screen, px, py)) != 0) {
                    first = px;
                    break;
                }
        if (first >= 0) {
            shown.push_back(n);
            if (first >= 8 + was || first >= 8 + wa + wu)
                bad.push_back(n);
        }
    };
    arcadescript({{0, "u+"}, {1, "u- r"}, {22, "ret"}});
    EXPECT_EQ(type(0), "A ");
    // Frame n draws with the frame counter at n - 1: hidden for 5, shown for 5.
    EXPECT_EQ(shown, (std::vector<int>{6, 7, 8, 9, 10, 16, 17, 18, 19, 20}));
    EXPECT_TRUE(bad.empty());
}

// Start (Return) confirms and Select (Escape) cancels, with either method; the text
// typed so far is in the buffer either way.
TEST_F(TextInputTest, ReturnConfirmsEscapeCancels)
{
    arcadescript({{0, "u+"}, {1, "u- esc"}});
    EXPECT_EQ(type(0), "A");
    EXPECT_EQ(ended, 0);
    actions.clear();
    arcadescript({{0, "u+"}, {1, "u- ret"}});
    EXPECT_EQ(type(0), "A");
    EXPECT_EQ(ended, 1);
    actions.clear();
    drain();
    chords({A_KEY, RETURN});
    EXPECT_EQ(type(1), "a");
    EXPECT_EQ(ended, 1);
    actions.clear();
    allup();
    chords({A_KEY, {SDLK_ESCAPE}});
    EXPECT_EQ(type(1), "a");
    EXPECT_EQ(ended, 0);
}

// The keys are named under the Arcade line and left of the on-screen keyboard.
TEST_F(TextInputTest, KeysAreNamedBesideTheEntry)
{
    auto lit = [](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int py = y0; py < y1; py++)
            for (int px = x0; px < x1; px++)
                n += as565(pixel(video_next, px, py)) == 0xF8FCF8;
        return n;
    };
    arcadescript({{2, "ret"}});
    type(0);
    EXPECT_GT(lit(6, 190, 300, 214), 100);
    actions.clear();
    SDL_FillRect(video_next, nullptr, 0);
    chords({RETURN});
    type(1);
    EXPECT_GT(lit(6, 86, 158, 180), 100);
}

// Text in the buffer is gone on from: the Arcade cursor on its last character, the
// Danzeff text grown or cut at its end.
TEST_F(TextInputTest, EntryGoesOnFromTheTextGiven)
{
    arcadescript({{0, "u+"}, {1, "u- r"}, {2, "u+"}, {3, "u- ret"}});
    EXPECT_EQ(type(0, MAXLEN, "PARIS"), "PARITA");  // the last letter S stepped to T, an A added
    EXPECT_EQ(ended, 1);
    actions.clear();
    chords({{SDLK_SPACE}, A_KEY, RETURN});  // delete the n, type an a
    EXPECT_EQ(type(1, MAXLEN, "lyon"), "lyoa");
    EXPECT_EQ(ended, 1);
}

TEST_F(TextInputTest, DanzeffTypesDeletesAndEndsOnEscape)
{
    chords({
        {SDLK_SPACE},                                   // delete with nothing to delete
        A_KEY,                                          // a
        {SDLK_UP, SDLK_LEFT, SDLK_LSHIFT, SDLK_BACKSPACE},  // A
        {SDLK_DOWN, SDLK_RIGHT, SDLK_LCTRL},            // z
        {SDLK_SPACE},                                   // delete the z
        {SDLK_LALT},                                    // space
        {SDLK_TAB},                                     // digits
        {SDLK_UP, SDLK_LEFT, SDLK_LCTRL},               // 1
        {SDLK_BACKSPACE, SDLK_DOWN, SDLK_LEFT, SDLK_SPACE},  // :
        {SDLK_TAB},                                     // letters again
        {SDLK_ESCAPE},
    });
    EXPECT_EQ(type(1), "aA 1:");
    // The keyboard is drawn at (162, 82): its area is no longer black.
    bool drawn = false;
    for (int py = 82; py < 232 && !drawn; py += 2)
        for (int px = 162; px < 312 && !drawn; px += 2)
            drawn = as565(pixel(video_screen, px, py)) != 0;
    EXPECT_TRUE(drawn);
}

TEST_F(TextInputTest, DanzeffButtonHeldAtOpeningTypesNothing)
{
    // Left Alt opened the entry and is still down: it types a space only once pressed anew.
    on(0, [] { setkey(SDLK_LALT, true); });
    on(3, [] { setkey(SDLK_LALT, false); });
    on(5, [] { setkey(SDLK_LALT, true); });
    on(6, [] { setkey(SDLK_LALT, false); });
    on(7, [] { setkey(SDLK_RETURN, true); });
    EXPECT_EQ(type(1), " ");
    ASSERT_GE(texts.size(), 6u);
    EXPECT_EQ(texts[4], "");
    EXPECT_EQ(texts[5], " ");
}

// A tap whose press and release both come between two frames (a slow frame on a slow
// console) never shows in the key state: its press event still types, once.
TEST_F(TextInputTest, DanzeffTypesATapShorterThanAFrame)
{
    auto tap = [](SDLKey k) {
        return [k] {
            pushkey(SDL_KEYDOWN, k);
            pushkey(SDL_KEYUP, k);
        };
    };
    on(2, tap(SDLK_LALT));
    on(4, tap(SDLK_LALT));
    on(6, tap(SDLK_RETURN));
    EXPECT_EQ(type(1), "  ");
    EXPECT_LE(texts.size(), 8u);
}

TEST_F(TextInputTest, DanzeffHoldsAtMostMaxlen)
{
    std::vector<std::vector<SDLKey>> list(MAXLEN + 2, A_KEY);
    list.push_back(RETURN);
    chords(list);
    EXPECT_EQ(type(1), std::string(MAXLEN, 'a'));
}

TEST_F(TextInputTest, DanzeffTypesWithoutKeyboardImages)
{
    RunDir bare(false);
    danzeff_close();
    chords({A_KEY, {SDLK_DOWN, SDLK_RIGHT, SDLK_LALT}, RETURN});
    EXPECT_EQ(type(1), "ay");
    EXPECT_EQ(danzeff_ready(), 0);
    for (int py = 82; py < 232; py += 2)
        for (int px = 162; px < 312; px += 2)
            ASSERT_EQ(as565(pixel(video_screen, px, py)), 0u) << px << "," << py;
}
