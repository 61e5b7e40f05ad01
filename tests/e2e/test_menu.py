#!/usr/bin/python3
"""The menu, the favorites, the address search and the directions in a real window, used
as a person would: a favorite named with the letter cycler, saved, left and loaded back;
an address typed on the on-screen keyboard; a route fetched and drawn; the sky set; quit
from the menu, and a restart that brings the settings and the favorite back. Every
screen is compared with what it must show, text included, and kept as a screenshot."""

import harness as h

START = (1.0, 1.0, 16, 4)      # x, y, z, view of the first frame
HOME = (2.5, 2.5, 15, 4)       # the place saved as a favorite
ANSWER = "200,8,48.8566,2.3522"            # the geocoding answer: accuracy 8, Paris
ANSWER_PATH = "/say/200%2C8%2C48.8566%2C2.3522"
PARIS, LONDON = (48.8566, 2.3522), (51.5072, -0.1276)   # the served route's two ends
KEY = "test-Key-0123456789"
AGENT = "Orvista 2.2 (mailto:maps@example.org)"  # the services' User-Agent with the contact given
ADDRESS_PROMPT = ["Enter address:"]
AT_REST = (0, 0, (1, 1))       # on-screen keyboard: letters, no shift, centre cell


class MenuTest(h.E2ETest):

    # ---- steps a user takes, each checked on screen ---------------------------------

    def wait_menu(self, prog, item, label, **state):
        texts = h.menu_texts(**state)
        prog.wait_for(lambda img: h.menu_problem(img, item, texts), label)
        return h.menupicture(item, texts)

    def goto(self, prog, line, target, label, **state):
        """Moves the menu's cursor from line to target the shorter way round."""
        down = (target - line) % h.MENU_LINES
        key, count = ("Down", down) if down <= h.MENU_LINES - down else ("Up", h.MENU_LINES - down)
        for _ in range(count):
            prog.key(key)
        return self.wait_menu(prog, target, label, **state)

    def wait_entry(self, prog, prompt, text, cursor, label, keyboard=None):
        return prog.wait_for(lambda img: h.entry_problem(img, prompt, text, cursor, keyboard),
                             label)

    def type_danzeff(self, prog, prompt, text, label):
        """Types text on the on-screen keyboard and confirms it. The key that opened the
        entry may still be down at its first frame and type a space: the prompt may
        show one, and one delete clears it."""
        def empty(img):
            return (h.entry_problem(img, prompt, "", 0, AT_REST) and
                    h.entry_problem(img, prompt, " ", 1, AT_REST))
        prog.wait_for(empty, label + "-prompt")
        prog.strokes([h.DANZEFF_DELETE])
        self.wait_entry(prog, prompt, "", 0, label + "-empty", AT_REST)
        prog.strokes(h.danzeff_strokes(text))
        self.wait_entry(prog, prompt, text, len(text), label + "-typed", AT_REST)
        prog.hold("Return")

    def assert_legible(self, lines):
        self.assertIsNone(h.legibility_problem(lines))

    def served(self, path):
        """The query values and user agents of the requests for path."""
        log = list(zip(self.server.requests(), self.server.agents()))
        agents = [a for p, a in log if p.partition("?")[0] == path]
        return self.server.queries(path), agents

    # ---- the user story ------------------------------------------------------------

    def test_favorite_search_directions_sky_quit_and_restart(self):
        run = self.rundir()
        run.write_urls(self.server.base)
        run.write_services(geocode_url=self.server.base + ANSWER_PATH,
                           directions_url=self.server.base + "/route", geocode_key=KEY,
                           contact="mailto:maps@example.org")
        prog = self.start(run, "first-run")
        prog.wait_map(*START, "first-frame")
        for key in ("BackSpace", "Right", "Down"):
            prog.key(key)
        home = prog.wait_map(*HOME, "home")

        # Return opens the menu over the logo, the cursor on line 0.
        prog.key("Return")
        state = dict(s=4)
        self.wait_menu(prog, 0, "menu-opened", **state)
        self.assert_legible([(h.MENU_TEXT_X, h.menu_y(n), t)
                             for n, t in enumerate(h.menu_texts(**state))])

        # Keyboard type: Arcade.
        self.goto(prog, 0, h.LINE["keyboard"], "menu-keyboard-line", **state)
        prog.key("Alt_L")
        state["keyboard"] = 0
        self.wait_menu(prog, h.LINE["keyboard"], "menu-keyboard-arcade", **state)

        # Save a favorite named HOME with the letter cycler.
        under = self.goto(prog, h.LINE["keyboard"], h.LINE["save"], "menu-save-line", **state)
        prog.key("Alt_L")
        prompt = h.promptpicture(under, ["Enter the name for this favorite:"])
        self.wait_entry(prog, prompt, " ", 0, "favorite-name-prompt")
        prog.strokes(h.arcade_strokes("HOME"))
        self.wait_entry(prog, prompt, "HOME", 3, "favorite-name-typed")
        prog.key("Return")
        self.assertIsNone(h.same_picture(prog.wait_map(*HOME, "favorite-saved"), home, tol=0))
        favorites = run.favorites()
        self.assertIsNotNone(favorites, "data/favorite.dat is not written at once")
        self.assertEqual(favorites[0], h.Favorite(2.5, 2.5, 15, 4, 1, "HOME"))
        self.assertEqual(set(favorites[1:]), {h.Favorite(0.0, 0.0, 0, 0, 0, "")})
        state["favorite"] = (0, "HOME")

        # Away (zoomed out: (2.5, 2.5) halves to (1.25, 1.25)), and back through the
        # favorite.
        prog.key("Tab")
        prog.wait_map(1.25, 1.25, 16, 4, "moved-away")
        prog.key("Return")
        self.wait_menu(prog, h.LINE["save"], "menu-shows-favorite", **state)
        self.goto(prog, h.LINE["save"], h.LINE["load"], "menu-load-line", **state)
        prog.key("Alt_L")
        self.assertIsNone(h.same_picture(prog.wait_map(*HOME, "favorite-loaded"), home, tol=0))

        # Keyboard type: Danzeff again, then leave the menu with Return.
        prog.key("Return")
        self.wait_menu(prog, h.LINE["load"], "menu-again", **state)
        self.goto(prog, h.LINE["load"], h.LINE["keyboard"], "menu-keyboard-line-2", **state)
        prog.key("Alt_L")
        state["keyboard"] = 1
        self.wait_menu(prog, h.LINE["keyboard"], "menu-keyboard-danzeff", **state)
        prog.key("Return")
        prog.wait_map(*HOME, "menu-left")

        # Left Alt on the map: the address prompt over the map, the keyboard at
        # (162, 82); "paris" typed with held keys; the view moves to the answer's place
        # at the zoom of its accuracy (8: zoom 1).
        prog.key("Alt_L")
        prompt = h.promptpicture(h.mapframe(*HOME), ADDRESS_PROMPT)
        self.assert_legible(list(zip([8, 8], [8, 20], ADDRESS_PROMPT)) +
                            [(h.ENTRY_X, h.ENTRY_Y, "Lyon, France_")])
        self.type_danzeff(prog, prompt, "paris", "address")
        px, py = h.latlon2xy(*PARIS, 1)
        prog.wait_for(lambda img: h.same_picture(img, h.found_frame(px, py, 1, 4)),
                      "address-found-zoom-1")
        queries, agents = self.served(ANSWER_PATH + "/maps/geo")
        self.assertEqual(queries, [dict(output="csv", key=KEY, q="paris")])
        self.assertEqual(agents, [AGENT])

        # Out to zoom 12, where the route to London fits on the screen.
        for _ in range(11):
            prog.key("Tab")
        px, py = px / 2048, py / 2048
        prog.wait_for(lambda img: h.same_picture(img, h.composedframe(px, py, 12, 4)), "zoom-12")

        # Directions from the menu: two entries, the route fetched and drawn.
        prog.key("Return")
        under = self.goto(prog, h.LINE["keyboard"], h.LINE["directions"], "menu-directions-line",
                          **state)
        prog.key("Alt_L")
        prompt = h.promptpicture(under, ["Enter departure address:"])
        self.type_danzeff(prog, prompt, "Paris", "departure")
        first, _ = h.entrypictures(prompt, "Paris", 5, danzeff=True)
        prompt = h.promptpicture(first, ["Enter destination address:"])
        self.wait_entry(prog, prompt, "", 0, "destination-prompt", AT_REST)
        prog.strokes(h.danzeff_strokes("Lyon, France"))
        self.wait_entry(prog, prompt, "Lyon, France", 12, "destination-typed", AT_REST)
        prog.hold("Return")
        start = h.latlon2screen(*PARIS, px, py, 12)
        end = h.latlon2screen(*LONDON, px, py, 12)
        self.assertTrue(0 <= end[0] < 320 and 0 <= end[1] < 240, end)
        prog.wait_for(lambda img: h.line_problem(img, h.composedframe(px, py, 12, 4), start, end),
                      "route-drawn")
        queries, agents = self.served("/route/maps")
        self.assertEqual(queries, [dict(output="kml", saddr="Paris", daddr="Lyon%2C%20France")])
        self.assertEqual(agents, [AGENT])
        self.assertIn(b"<LineString>", run.read("kml/route.kml") or b"")
        state["kml"] = 1

        # The sky set: view 14 at the same place, the route still drawn over it.
        prog.key("Return")
        self.wait_menu(prog, h.LINE["directions"], "menu-kml-on", **state)
        self.goto(prog, h.LINE["directions"], h.LINE["sky"], "menu-sky-line", **state)
        self.server.clearlog()
        prog.key("Alt_L")
        state.update(s=14, sky=1)
        self.wait_menu(prog, h.LINE["sky"], "menu-sky-on", **state)
        prog.key("Return")
        prog.wait_for(lambda img: h.line_problem(img, h.composedframe(px, py, 12, 14), start, end),
                      "sky-view-14")
        paths = self.server.requests()
        self.assertTrue(paths, "no tiles of the sky view were requested")
        self.assertEqual([p for p in paths if not p.startswith("/v14/")], [])

        # Quit from the menu.
        prog.key("Return")
        self.goto(prog, h.LINE["sky"], h.LINE["quit"], "menu-quit-line", **state)
        prog.key("Alt_L")
        result = prog.wait_exit()
        self.assertEqual(result.how, "exited", "the quit line did not end the program")
        self.assertEqual((result.status, result.out, result.err), (0, "quit!\n", ""))
        self.assertEqual(run.read("data/config.dat"), h.config_bytes(keyboard=1, kml=1, sky=1))
        self.assertEqual(run.favorites()[0], h.Favorite(2.5, 2.5, 15, 4, 1, "HOME"))

        # The next start: where the first quit (the sky view at zoom 12, the route over
        # it), the settings in the menu; the favorite brings the same picture back.
        prog = self.start(run, "restart")
        prog.wait_for(lambda img: h.line_problem(img, h.composedframe(px, py, 12, 14), start, end),
                      "restart-where-it-quit")
        prog.key("Return")
        self.wait_menu(prog, 0, "restart-menu", **state)
        self.goto(prog, 0, h.LINE["load"], "restart-menu-load-line", **state)
        prog.key("Alt_L")
        self.assertIsNone(h.same_picture(prog.wait_map(*HOME, "restart-favorite"), home, tol=0))
        self.assertClosedCleanly(prog)
        self.assertEqual(run.config(), dict(h.CONFIG_DEFAULTS, kml=1, sky=1))


if __name__ == "__main__":
    h.main()
