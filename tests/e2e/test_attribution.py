#!/usr/bin/python3
"""Attribution lines in a real window: the sample views.txt puts OpenStreetMap's credit
under view 11 and OpenTopoMap's under view 12 (too long: the names after its copyright
signs), each one line small at the bottom right over the map; a view without one shows
the bare map."""
import os
import shutil

import harness as h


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
        r = prog.close()
        self.assertEqual((r.how, r.status, r.err), ("close-request", 0, ""))


if __name__ == "__main__":
    h.main()
