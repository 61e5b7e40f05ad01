// The shared body of the overlay fuzz targets: see overlay.h.
#include "overlay.h"

#include <SDL/SDL.h>
#include <libxml/xmlIO.h>

#include <cstdio>
#include <cstring>

#include "common.h"
#include "core/screen.h"
#include "display/labels.h"
#include "geo/kml.h"
#include "geo/kmldraw.h"

static const char SECRET[] = "S3CR3T-FILE-TEXT";  // content of the files it must not read
static const char *document;                      // the one file the parser may open

// Consulted before libxml2's own handlers for every resource the parser opens: anything
// but the document itself is a failure. The document is left to the usual handler.
static int watchopen(const char *name)
{
    size_t n = name ? strlen(name) : 0, d = strlen(document);
    if (n < d || strcmp(name + n - d, document) != 0) {
        fprintf(stderr, "parser asked for %s\n", name ? name : "(null)");
        fuzz_fail("the overlay parser opened something besides the document");
    }
    return 0;
}
static void *noopen(const char *) { return nullptr; }
static int noread(void *, char *, int) { return -1; }
static int noclose(void *) { return 0; }

void overlay_init()
{
    fuzz_rundir();
    fuzz_video();
    fuzz_writefile("kml/secret.txt", SECRET, strlen(SECRET));
    fuzz_writefile("data/secret.txt", SECRET, strlen(SECRET));
    fuzz_writefile("kml/secret.dtd", "<!ENTITY s SYSTEM \"secret.txt\">", 31);
}

void overlay_run(const char *name, const uint8_t *data, size_t size)
{
    document = name;
    fuzz_writefile(name, data, size);
    // kml_load ends with xmlCleanupParser, which drops every input handler: set them
    // up again, the watch last so that it is asked first.
    xmlRegisterDefaultInputCallbacks();
    if (xmlRegisterInputCallbacks(watchopen, noopen, noread, noclose) < 0)
        fuzz_fail("cannot watch the parser's input");
    kml_load();
    // No text read from the file may hold what the entities and DTDs point at, unless
    // the document itself spells it out.
    if (!memmem(data, size, SECRET, strlen(SECRET)))
        for (const placemark *n = kml_list; n; n = n->link)
            if ((n->name && strstr(n->name, SECRET)) ||
                (n->description && strstr(n->description, SECRET)))
                fuzz_fail("an overlay text holds the content of a file it names");
    static const struct {
        float x, y;
        int z;
    } views[] = {{1.0f, 1.0f, 16}, {0.3f, 1.7f, 15}, {4100.0f, 2900.0f, 4}, {1e5f, 7e4f, -4}};
    for (const auto &v : views) {
        kml_display(video_screen, v.x, v.y, v.z);
        drawlabels(video_screen, v.x, v.y, v.z);
    }
    kml_free();
}
