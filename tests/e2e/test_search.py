#!/usr/bin/python3
"""The address search at its edges, in a real window: an Arcade entry confirmed at once
sends a single escaped space and an answer other than 200 keeps the view; on the
on-screen keyboard the digits layout types digits, Escape confirms like Return, and the
keyboard opens again in the layout it was left in."""
import harness as h

START = (1.0, 1.0, 16, 4)
ADDRESS_PROMPT = ["Enter address:"]
DIGITS = 1                                   # the on-screen keyboard's second layout
LAYOUT = ((), "Tab")                         # switches the layout
SEVEN = (h.danzeff_cell_keys((0, 2)), "Control_L")   # digits layout: bottom-left, slot 3
FIVE = ((), "Control_L")                             # digits layout: centre, slot 3


class SearchTest(h.E2ETest):

    def geocoded(self, path):
        return self.server.queries(path + "/maps/geo")

    def test_untouched_arcade_entry_and_an_answer_not_found(self):
        run = self.rundir()
        run.write_urls(self.server.base)
        run.write_config(keyboard=0)
        answer = "/say/602%2C0%2C0%2C0"          # status 602: no such address
        run.write_services(geocode_url=self.server.base + answer,
                           directions_url=self.server.base + "/route", geocode_key="k")
        prog = self.start(run)
        first = prog.wait_map(*START, "first-frame")
        prog.key("Alt_L")
        prompt = h.promptpicture(first, ADDRESS_PROMPT)
        # The letter cycler starts on a space, with no keyboard on screen.
        prog.wait_for(lambda img: h.entry_problem(img, prompt, " ", 0), "arcade-prompt")
        prog.key("Return")
        prog.wait_map(*START, "view-kept")
        self.assertEqual(self.geocoded(answer), [dict(output="csv", key="k", q="%20")])
        self.assertClosedCleanly(prog)

    def test_digits_layout_escape_cancels_and_the_layout_kept(self):
        run = self.rundir()
        run.write_urls(self.server.base)
        answer = "/say/200%2C4%2C0%2C0"          # accuracy 4 (zoom 7) at 0, 0
        run.write_services(geocode_url=self.server.base + answer,
                           directions_url=self.server.base + "/route", geocode_key="k")
        prog = self.start(run)
        prog.wait_map(*START, "first-frame")

        # From the menu's address line.
        prog.key("Return")
        texts = h.menu_texts()
        prog.wait_for(lambda img: h.menu_problem(img, 0, texts), "menu")
        prog.key("Down")
        prog.wait_for(lambda img: h.menu_problem(img, 1, texts), "menu-address-line")
        prog.key("Alt_L")
        prompt = h.promptpicture(h.menupicture(1, texts), ADDRESS_PROMPT)
        prog.wait_for(lambda img: (h.entry_problem(img, prompt, "", 0, (0, 0, (1, 1))) and
                                   h.entry_problem(img, prompt, " ", 1, (0, 0, (1, 1)))),
                      "letters-prompt")
        prog.strokes([h.DANZEFF_DELETE, LAYOUT])
        prog.wait_for(lambda img: h.entry_problem(img, prompt, "", 0, (DIGITS, 0, (1, 1))),
                      "digits-layout")
        prog.strokes([SEVEN, FIVE])
        prog.wait_for(lambda img: h.entry_problem(img, prompt, "75", 2, (DIGITS, 0, (1, 1))),
                      "digits-typed")
        # Select (Escape) cancels: nothing is asked, the map stays where it was.
        prog.hold("Escape")
        first = prog.wait_map(*START, "cancelled")
        self.assertEqual(self.geocoded(answer), [])

        # Left Alt on the map: the keyboard comes back in the digits layout; Start
        # (Return) searches.
        prog.key("Alt_L")
        prompt = h.promptpicture(first, ADDRESS_PROMPT)
        prog.wait_for(lambda img: (h.entry_problem(img, prompt, "", 0, (DIGITS, 0, (1, 1))) and
                                   h.entry_problem(img, prompt, " ", 1, (DIGITS, 0, (1, 1)))),
                      "digits-layout-kept")
        prog.strokes([SEVEN, FIVE])
        prog.wait_for(lambda img: h.entry_problem(img, prompt, "75", 2, (DIGITS, 0, (1, 1))),
                      "digits-typed-again")
        prog.hold("Return")
        # Accuracy 4 at latitude and longitude 0: zoom 7, the centre of its world.
        place = (512.0, 512.0, 7, 4)
        self.assertEqual(h.latlon2xy(0.0, 0.0, 7), place[:2])
        prog.wait_for(lambda img: h.same_picture(img, h.found_frame(*place)), "found-zoom-7")
        self.assertEqual(self.geocoded(answer), [dict(output="csv", key="k", q="75")])
        self.assertClosedCleanly(prog)


if __name__ == "__main__":
    h.main()
