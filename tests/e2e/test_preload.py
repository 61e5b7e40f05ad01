#!/usr/bin/python3
"""The menu's cache preload in a real window, used as a person would: its question when
it would load more tiles than the disk cache holds (Return goes back, Left Alt goes on),
its wait for a server that answered 429 with Retry-After, and its closing panel when
tiles could not be had. Every panel is compared with what it must show and kept as a
screenshot."""

import harness as h

START = (1.0, 1.0, 16, 4)   # x, y, z, view of the first frame
SIZE = 100                  # the disk cache's size, tiles
PANEL = (160, 120, 300, 70, 200)   # the preload's panels: centre, size, opacity
TITLE = "Loading zoom levels to cache..."


def panelpicture(under, lines):
    """under with a preload panel and its lines (y, text), written at x 50."""
    img = h.with_box(under, *PANEL)
    for y, text in lines:
        img = h.with_text(img, 50, y, text)
    return img


class PreloadTest(h.E2ETest):

    def wait_menu(self, prog, item, label, **state):
        texts = h.menu_texts(**state)
        prog.wait_for(lambda img: h.menu_problem(img, item, texts), label)
        return h.menupicture(item, texts)

    def tiles_asked(self):
        return [p for p in self.server.requests() if p.startswith(("/v", "/404/", "/busy/"))]

    def test_question_wait_and_failures(self):
        run = self.rundir()
        urls = h.testurls(self.server.base).splitlines()
        # Views 5 and 6 (the next two after view 4): every tile a 404; a server that
        # answers 429 with "Retry-After: 1" for its first 300 ms.
        urls[5] = self.server.base + "/404/v5/%s.png"
        urls[6] = self.server.base + "/busy/429/1/300/v6/%s.png"
        run.write("urls.txt", "\n".join(urls) + "\n")
        run.write_config(cache_size=SIZE)
        prog = self.start(run)
        prog.wait_map(*START, "first-frame")
        prog.key("Return")
        state = dict(s=4, cache_size=SIZE)
        self.wait_menu(prog, 0, "menu-opened", **state)
        for _ in range(h.MENU_LINES - h.LINE["levels"]):
            prog.key("Up")
        menu = self.wait_menu(prog, h.LINE["levels"], "menu-levels-line", **state)

        # Three levels around (1, 1) are 336 tiles: more than the 100 the disk cache
        # holds. Return goes back to the menu and nothing is fetched.
        question = panelpicture(menu, [(90, "336 tiles: more than the disk"),
                                       (107, "cache holds (100 tiles)."),
                                       (131, "B (Alt): go on. Start (Return): back.")])
        self.server.clearlog()
        prog.key("Alt_L")
        prog.wait_for(lambda img: h.same_picture(img, question, tol=h.BLEND_TOLERANCE), "question")
        prog.key("Return")
        self.wait_menu(prog, h.LINE["levels"], "question-back", **state)
        self.assertEqual(self.tiles_asked(), [])

        # Left Alt goes on: each of the 336 tiles is asked for once.
        prog.key("Alt_L")
        prog.wait_for(lambda img: h.same_picture(img, question, tol=h.BLEND_TOLERANCE), "question-again")
        prog.key("Alt_L")
        self.wait_menu(prog, h.LINE["levels"], "preload-done", **state)
        asked = self.tiles_asked()
        self.assertEqual(len(asked), 336)
        self.assertEqual(len(set(asked)), 336)

        # One level (16 tiles, which fit) of view 5, whose server has none of them: the
        # closing panel says so until a key is pressed.
        prog.key("Left")
        prog.key("Left")
        state["levels"] = 1
        for _ in range(11):
            prog.key("Up")
        self.wait_menu(prog, 0, "menu-view-line", **state)
        prog.key("Right")
        state["s"] = 5
        for _ in range(11):
            prog.key("Down")
        menu = self.wait_menu(prog, h.LINE["levels"], "menu-view-5", **state)
        failed = panelpicture(menu, [(90, "16 tiles could not be loaded."),
                                     (107, "Try the preload again later."),
                                     (131, "Press a key.")])
        self.server.clearlog()
        prog.key("Alt_L")
        prog.wait_for(lambda img: h.same_picture(img, failed, tol=h.BLEND_TOLERANCE), "failures")
        self.assertEqual(len(self.tiles_asked()), 16)
        prog.key("Down")  # taken by the panel: the cursor stays
        self.wait_menu(prog, h.LINE["levels"], "failures-gone", **state)

        # View 6's server is busy at first: the panel shows the wait under its title,
        # then every tile comes, none fails, and the menu is back.
        for _ in range(11):
            prog.key("Up")
        self.wait_menu(prog, 0, "menu-view-line-2", **state)
        prog.key("Right")
        state["s"] = 6
        for _ in range(11):
            prog.key("Down")
        menu = self.wait_menu(prog, h.LINE["levels"], "menu-view-6", **state)
        waiting = panelpicture(menu, [(90, TITLE), (104, "Server busy: waiting 1 s")])
        self.server.clearlog()
        prog.key("Alt_L")
        prog.wait_for(lambda img: h.same_picture(img, waiting, tol=h.BLEND_TOLERANCE,
                                                 box=(50, 88, 310, 119)), "waiting")
        self.wait_menu(prog, h.LINE["levels"], "waited-and-done", **state)
        answered = [p for p in self.tiles_asked()]
        self.assertEqual(len(set(answered)), 16)
        self.assertClosedCleanly(prog)


if __name__ == "__main__":
    h.main()
