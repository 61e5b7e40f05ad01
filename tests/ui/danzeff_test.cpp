// The on-screen keyboard: stick thresholds, one result per press, shift and layout
// changes, the action codes, loading its twelve images and where it draws them.
#include <gtest/gtest.h>

#include <SDL/SDL_image.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/support.h"
#include "ui/danzeff.h"

namespace {

const uint8_t REST = 128;
const uint8_t LOW = 64, HIGH = 192;  // full left or up, full right or down
const uint32_t SLOT0 = 0x1000, SLOT1 = 0x8000, SLOT2 = 0x4000, SLOT3 = 0x2000;
const uint32_t SHIFT = 0x0200, MODE = 0x0100;

Pad pad(uint32_t buttons, uint8_t lx = REST, uint8_t ly = REST)
{
    Pad p{};
    p.buttons = buttons;
    p.lx = lx;
    p.ly = ly;
    return p;
}

// Stick byte pointing at column or row n.
uint8_t stick(int n) { return n == 0 ? LOW : n == 1 ? REST : HIGH; }

// One press and release of buttons on cell (col, row): the code the press gave.
int press(uint32_t buttons, int col = 1, int row = 1)
{
    int c = danzeff_key(pad(buttons, stick(col), stick(row)));
    danzeff_key(pad(0));
    return c;
}

// Brings the keyboard to rest in the letters layout, whatever earlier tests left.
void settle()
{
    danzeff_key(pad(0));
    if (press(SLOT3, 0, 0) == '1')
        press(MODE);
    danzeff_draw();
}

struct DanzeffTest : ::testing::Test {
    void SetUp() override
    {
        danzeff_target(nullptr);
        settle();
    }
};

}  // namespace

TEST_F(DanzeffTest, StickBytesPickTheCell)
{
    // Slot 3 of the letters layout: c f i / l n q / t w z.
    struct Case {
        uint8_t lx, ly;
        char expect;
    } cases[] = {
        {84, REST, 'l'},  {85, REST, 'n'},  {170, REST, 'n'}, {171, REST, 'q'},
        {REST, 84, 'f'},  {REST, 85, 'n'},  {REST, 170, 'n'}, {REST, 171, 'w'},
        {0, 0, 'c'},      {255, 0, 'i'},    {0, 255, 't'},    {255, 255, 'z'},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.lx) + "," + std::to_string(k.ly));
        EXPECT_EQ(danzeff_key(pad(SLOT3, k.lx, k.ly)), k.expect);
        danzeff_key(pad(0, k.lx, k.ly));
    }

    // Moving the selection asks for a redraw; staying on the cell does not.
    danzeff_key(pad(0));
    danzeff_draw();
    danzeff_key(pad(0, 84, REST));
    EXPECT_EQ(danzeff_changed(), 1);
    danzeff_draw();
    EXPECT_EQ(danzeff_changed(), 0);
    danzeff_key(pad(0, 0, REST));
    EXPECT_EQ(danzeff_changed(), 0);
}

TEST_F(DanzeffTest, OneCodePerPress)
{
    // Held across many readings, a button types once.
    EXPECT_EQ(danzeff_key(pad(SLOT1, LOW, LOW)), 'a');
    for (int i = 0; i < 20; i++)
        EXPECT_EQ(danzeff_key(pad(SLOT1, LOW, LOW)), 0);
    EXPECT_EQ(danzeff_key(pad(0, LOW, LOW)), 0);
    EXPECT_EQ(danzeff_key(pad(SLOT1, LOW, LOW)), 'a');

    // A second button while the first is down gives nothing, nor does it once the first
    // goes up: only after both are released.
    danzeff_key(pad(0));
    EXPECT_EQ(danzeff_key(pad(SLOT1, LOW, LOW)), 'a');
    EXPECT_EQ(danzeff_key(pad(SLOT1 | SLOT2, LOW, LOW)), 0);
    EXPECT_EQ(danzeff_key(pad(SLOT2, LOW, LOW)), 0);
    EXPECT_EQ(danzeff_key(pad(0, LOW, LOW)), 0);
    EXPECT_EQ(danzeff_key(pad(SLOT2, LOW, LOW)), 'b');
    danzeff_key(pad(0));

    // Action buttons are held the same way.
    EXPECT_EQ(danzeff_key(pad(0x0008)), 4);
    EXPECT_EQ(danzeff_key(pad(0x0008)), 0);
    EXPECT_EQ(danzeff_key(pad(0x0008 | SLOT1)), 0);
}

TEST_F(DanzeffTest, ButtonsDownAtOpeningAreHeld)
{
    danzeff_hold(SLOT2);
    EXPECT_EQ(danzeff_key(pad(SLOT2)), 0);
    EXPECT_EQ(danzeff_key(pad(SLOT2)), 0);
    EXPECT_EQ(danzeff_key(pad(0)), 0);
    EXPECT_EQ(danzeff_key(pad(SLOT2)), ' ');
    danzeff_key(pad(0));

    // Shift never counts as held.
    danzeff_hold(SHIFT);
    EXPECT_EQ(danzeff_key(pad(SHIFT | SLOT1, LOW, LOW)), 'A');
}

TEST_F(DanzeffTest, ShiftIsTrackedWhileHeld)
{
    EXPECT_EQ(danzeff_changed(), 0);
    EXPECT_EQ(danzeff_key(pad(SHIFT)), 0);
    EXPECT_EQ(danzeff_changed(), 1);
    danzeff_draw();
    EXPECT_EQ(danzeff_key(pad(SHIFT)), 0);
    EXPECT_EQ(danzeff_changed(), 0);
    EXPECT_EQ(danzeff_key(pad(0)), 0);
    EXPECT_EQ(danzeff_changed(), 1);
    danzeff_draw();

    // The character comes from the shift state of the same reading, and a character
    // pressed while shift stays down still types.
    danzeff_key(pad(SHIFT, LOW, LOW));
    EXPECT_EQ(danzeff_key(pad(SHIFT | SLOT1, LOW, LOW)), 'A');
    danzeff_key(pad(SHIFT, LOW, LOW));
    EXPECT_EQ(danzeff_key(pad(SLOT2, LOW, LOW)), 'b');
}

TEST_F(DanzeffTest, SlotPriorityAndTheModeButton)
{
    struct Case {
        uint32_t buttons;
        int expect;
    } cases[] = {
        {SLOT0 | SLOT1, ','},
        {SLOT0 | SLOT1 | SLOT2 | SLOT3, ','},
        {SLOT1 | SLOT2 | SLOT3, 'a'},
        {SLOT2 | SLOT3, 'b'},
        {SLOT3 | MODE, 'c'},  // a character wins over the layout change
        {0x0040 | 0x0010 | 0x0080 | 0x0020 | 0x0001 | 0x0008, 10},
        {0x0010 | 0x0080 | 0x0020 | 0x0001 | 0x0008, 8},
        {0x0080 | 0x0020 | 0x0001 | 0x0008, 1},
        {0x0020 | 0x0001 | 0x0008, 2},
        {0x0001 | 0x0008, 3},
        {0x0008, 4},
        {0x0002 | 0x0004 | 0x0400 | 0x0800, 0},  // buttons the keyboard does not use
        {MODE | 0x0008, 0},                      // the layout change wins over actions
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.buttons);
        EXPECT_EQ(press(k.buttons, 0, 0), k.expect);
    }
    // The last case changed the layout, the fifth did not: one toggle so far.
    EXPECT_EQ(press(SLOT3, 0, 0), '1');

    // Successive presses alternate the layouts, each asking for a redraw.
    danzeff_draw();
    press(MODE);
    EXPECT_EQ(danzeff_changed(), 1);
    EXPECT_EQ(press(SLOT3, 0, 0), 'c');
    press(MODE);
    EXPECT_EQ(press(SLOT3, 0, 0), '1');
    press(MODE);
    EXPECT_EQ(press(SLOT3, 0, 0), 'c');
}

TEST_F(DanzeffTest, DigitsLayoutLeavesSlotsEmpty)
{
    press(MODE);
    for (int row = 0; row < 3; row++) {
        for (int col = 0; col < 3; col++) {
            SCOPED_TRACE(std::to_string(col) + "," + std::to_string(row));
            char digit = (row == 2 && col == 2) ? '9' : char('1' + row * 3 + col);
            EXPECT_EQ(press(SLOT3, col, row), digit);
            EXPECT_EQ(press(SLOT1, col, row), 0);
            if (col == 1 && row == 1)
                continue;  // delete and space, below
            EXPECT_EQ(press(SLOT0, col, row), 0);
            EXPECT_EQ(press(SLOT2, col, row), (row == 2 && col == 2) ? '0' : 0);
        }
    }
    press(MODE);
}

TEST_F(DanzeffTest, CentreCellDeletesAndSpacesInEveryLayout)
{
    for (int mode = 0; mode < 2; mode++) {
        for (uint32_t shift : {0u, SHIFT}) {
            SCOPED_TRACE(std::to_string(mode) + (shift ? " shifted" : ""));
            EXPECT_EQ(press(shift | SLOT0), 8);
            EXPECT_EQ(press(shift | SLOT2), ' ');
        }
        press(MODE);
    }
}

TEST_F(DanzeffTest, TableCellsAreFiveByteStrings)
{
    // mode x 90 + shift x 45 + row x 15 + column x 5 + slot
    EXPECT_EQ(std::string(danzeff_chars + 0), ",abc");
    EXPECT_EQ(std::string(danzeff_chars + 45 + 15 + 10), "\"OPQ");
    EXPECT_EQ(std::string(danzeff_chars + 90 + 45 + 15 + 10), "+\\=/");
    EXPECT_EQ(std::string(danzeff_chars + 90 + 45 + 30 + 10), "*^|&");
    EXPECT_EQ(danzeff_chars[179], 0);
}

TEST_F(DanzeffTest, FailedImageLeavesTheKeyboardUnloaded)
{
    RunDir dir;
    danzeff_close();
    std::string saved = readfile("data/nums.png");
    ASSERT_FALSE(saved.empty());
    ASSERT_EQ(unlink("data/nums.png"), 0);

    danzeff_open();
    EXPECT_EQ(danzeff_ready(), 0);
    for (int i = 0; i < DANZEFF_IMAGES; i++)
        EXPECT_EQ(keyBits[i], nullptr) << i;

    // Unloaded, it draws nothing but still types.
    SDL_Surface *target = SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 240, 16, 0xF800, 0x07E0, 0x001F, 0);
    ASSERT_NE(target, nullptr);
    SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 255, 255, 255));
    danzeff_target(target);
    danzeff_place(0, 0);
    danzeff_draw();
    for (int py = 0; py < 240; py += 3)
        for (int px = 0; px < 320; px += 3)
            ASSERT_EQ(as565(pixel(target, px, py)), 0xF8FCF8u) << px << "," << py;
    EXPECT_EQ(press(SLOT1, 2, 2), 'x');

    // The next opening tries again from the start.
    writefile("data/nums.png", saved);
    danzeff_open();
    EXPECT_EQ(danzeff_ready(), 1);
    for (int i = 0; i < DANZEFF_IMAGES; i++)
        EXPECT_NE(keyBits[i], nullptr) << i;
    danzeff_close();
    EXPECT_EQ(danzeff_ready(), 0);
    for (int i = 0; i < DANZEFF_IMAGES; i++)
        EXPECT_EQ(keyBits[i], nullptr) << i;
    danzeff_target(nullptr);
    SDL_FreeSurface(target);
}

namespace {

// Colours of the test images, exact in 16 bits: a flat colour per whole keyboard and
// one per square of every highlight sheet.
uint32_t wholecolour(int image) { return (uint32_t(16 + 16 * image) << 16) | 0x4080; }
uint32_t squarecolour(int image, int col, int row)
{
    return (uint32_t(16 + 16 * image) << 16) | (uint32_t(32 + 64 * col) << 8) | uint32_t(32 + 64 * row);
}

void fill(SDL_Surface *s, int px, int py, int w, int h, uint32_t rgb)
{
    SDL_Rect r = {(Sint16)px, (Sint16)py, (Uint16)w, (Uint16)h};
    SDL_FillRect(s, &r, SDL_MapRGB(s->format, rgb >> 16, (rgb >> 8) & 255, rgb & 255));
}

// Writes the twelve images under their names (as BMP data, which the loader knows by
// its content): whole keyboards of 150x150, highlight sheets of 3x3 squares of 64.
void writeimages()
{
    static const char *const names[DANZEFF_IMAGES] = {
        "keys", "keys_t", "keys_s", "keys_c", "keys_c_t", "keys_s_c",
        "nums", "nums_t", "nums_s", "nums_c", "nums_c_t", "nums_s_c",
    };
    mkdir("data", 0755);
    for (int i = 0; i < DANZEFF_IMAGES; i++) {
        bool sheet = i % 3 == 2;
        int side = sheet ? 192 : 150;
        SDL_Surface *image = SDL_CreateRGBSurface(SDL_SWSURFACE, side, side, 24, 0xFF0000, 0x00FF00, 0x0000FF, 0);
        ASSERT_NE(image, nullptr);
        if (sheet) {
            for (int row = 0; row < 3; row++)
                for (int col = 0; col < 3; col++)
                    fill(image, 64 * col, 64 * row, 64, 64, squarecolour(i, col, row));
        } else {
            fill(image, 0, 0, side, side, wholecolour(i));
        }
        std::string path = std::string("data/") + names[i] + ".png";
        ASSERT_EQ(SDL_SaveBMP(image, path.c_str()), 0);
        SDL_FreeSurface(image);
    }
}

}  // namespace

TEST_F(DanzeffTest, DrawsTheWholeImageAndOneHighlightSquare)
{
    RunDir dir(false);
    writeimages();
    danzeff_close();
    danzeff_open();
    ASSERT_EQ(danzeff_ready(), 1);
    SDL_Surface *target = SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 240, 16, 0xF800, 0x07E0, 0x001F, 0);
    ASSERT_NE(target, nullptr);
    danzeff_target(target);
    const int ox = 162, oy = 82;
    danzeff_place(ox, oy);

    struct Case {
        int mode, shift, col, row;
    } cases[] = {
        {0, 0, 1, 1}, {0, 0, 0, 0}, {0, 0, 2, 1}, {0, 1, 2, 0},
        {0, 1, 1, 1}, {1, 0, 0, 2}, {1, 0, 1, 1}, {1, 1, 2, 2},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.mode) + " " + std::to_string(k.shift) + " " +
                     std::to_string(k.col) + "," + std::to_string(k.row));
        settle();
        if (k.mode)
            press(MODE);
        danzeff_key(pad(k.shift ? SHIFT : 0, stick(k.col), stick(k.row)));
        fill(target, 0, 0, 320, 240, 0x000000);
        danzeff_draw();
        EXPECT_EQ(danzeff_changed(), 0);

        int base = k.mode * 6 + k.shift * 3;
        int whole = base + ((k.col == 1 && k.row == 1) ? 0 : 1);
        int sx = ox + 43 * k.col, sy = oy + 43 * k.row;
        auto expected = [&](int px, int py) -> uint32_t {
            if (px >= sx && px < sx + 64 && py >= sy && py < sy + 64)
                return squarecolour(base + 2, k.col, k.row);
            if (px >= ox && px < ox + 150 && py >= oy && py < oy + 150)
                return wholecolour(whole);
            return 0;
        };
        std::vector<int> xs = {ox - 1, ox, ox + 149, ox + 150, sx - 1, sx, sx + 63, sx + 64};
        std::vector<int> ys = {oy - 1, oy, oy + 149, oy + 150, sy - 1, sy, sy + 63, sy + 64};
        for (int px : xs)
            for (int py : ys)
                if (px >= 0 && px < 320 && py >= 0 && py < 240) {
                    EXPECT_EQ(as565(pixel(target, px, py)), expected(px, py)) << px << "," << py;
                }
    }
    settle();
    danzeff_close();
    danzeff_target(nullptr);
    SDL_FreeSurface(target);
}
