#!/usr/bin/python3
"""Attribution lines in a real window: the sample views.txt puts OpenStreetMap's credit
under view 11 and OpenTopoMap's under view 12 (too long: the names after its copyright
signs), each one line small at the bottom right over the map; a view without one shows
the bare map. The help's last page gives the whole text."""
import os
import shutil

import harness as h


HELP_TITLE, HELP_LINES, HELP_STEP, HELP_FOOT = (8, 4), 24, 13, 223   # the help's layout
HELP_WIDTH = h.SCREEN_W - 16       # the sources page's widest line, pixels


def sources_page(name, text):
    """The help's sources page: its title, the view's name, then the text in lines of
    whole words no wider than HELP_WIDTH, and the foot line."""
    from PIL import Image
    lines, words = [name], text.split()
    while words:
        n = 1
        while n < len(words) and h.textsize(" ".join(words[:n + 1]))[0] <= HELP_WIDTH:
            n += 1
        lines.append(" ".join(words[:n]))
        words = words[n:]
    img = Image.new("RGB", (h.SCREEN_W, h.SCREEN_H), (0, 0, 0))
    img = h.with_text(img, *HELP_TITLE, "Map sources of this view (7/7)")
    for i, line in enumerate(lines):
        img = h.with_text(img, HELP_TITLE[0], HELP_LINES + i * HELP_STEP, line)
    return h.with_text(img, HELP_TITLE[0], HELP_FOOT, "Left/Right: page   any other key: back")


class AttributionTest(h.E2ETest):

    def test_sample_lines_under_their_views(self):
        run = self.rundir()
        # OpenStreetMap's and OpenTopoMap's views on a host name of their own, as in the
        # sample files: a credit goes with its server's host, so views 5 to 10 stay bare.
        lines = h.testurls(self.server.base).splitlines()
        for view in (11, 12):
            lines[view] = lines[view].replace("//127.0.0.1:", "//localhost:", 1)
        run.write("urls.txt", "".join(line + "\n" for line in lines))
        shutil.copy(os.path.join(h.SOURCE_DIR, "views.txt"), run.file("views.txt"))
        prog = self.start(run, "attribution")
        prog.wait_map(1.0, 1.0, 16, 4, "view-4-bare")

        boxes = {}
        for view in range(5, 13):
            prog.key("Control_L")
            if view < 11:
                prog.wait_map(1.0, 1.0, 16, view, "view-%d-bare" % view)
                continue
            expected = h.mapframe(1.0, 1.0, 16, view)
            img = prog.wait_for(lambda i: h.with_attribution(i, expected), "view-%d" % view)
            boxes[view] = h.attribution_box(img, expected)
            # Three times the size, for a person to judge the text.
            left, top = boxes[view]
            corner = img.crop((left, top, h.SCREEN_W, h.SCREEN_H))
            prog.save(corner.resize((corner.width * 3, corner.height * 3)), "view-%d-corner" % view)
        # OpenStreetMap's credit is one short line; OpenTopoMap's one longer line.
        (left11, top11), (left12, top12) = boxes[11], boxes[12]
        self.assertGreater(left11, h.SCREEN_W // 2)
        self.assertEqual(top12, top11)
        self.assertLess(left12, left11)

        # L2 (Page Up), then Left to the last page: the view's name and the whole text.
        prog.key("Prior")
        prog.key("Left")
        text = "Map data: \xa9 OpenStreetMap contributors, SRTM | Map style: \xa9 OpenTopoMap (CC-BY-SA)"
        page = sources_page("OpenTopoMap", text)
        prog.wait_for(lambda img: h.same_picture(img, page, tol=h.BLEND_TOLERANCE), "help-sources")
        prog.key("Return")
        prog.wait_for(lambda i: h.with_attribution(i, h.mapframe(1.0, 1.0, 16, 12)), "back-on-view-12")
        r = prog.close()
        self.assertEqual((r.how, r.status, r.err), ("close-request", 0, ""))


if __name__ == "__main__":
    h.main()
