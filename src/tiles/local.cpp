// The local tile sources: the open MBTiles files of the views whose word is mbtiles:PATH,
// the PMTiles archives of pmtiles:PATH views (through pmtiles.h, this room keeping only
// which views they are and the file each was opened as), and the reading of tile files
// for file:PATTERN views. local_open() and local_close()
// alone write the files' state; every tile of a file is read through its one prepared
// statement. Reads files only; of the rest of tiles/ it calls only the cleaning of
// attributions (attribclean.h) and gives the vector style the files' layer names
// (vstyle.h).
#include "tiles/local.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/files.h"
#include "core/geometry.h"
#include "core/paths.h"
#include "tiles/attribclean.h"
#include "tiles/key.h"
#include "tiles/pmtiles.h"
#include "tiles/rows.h"
#include "tiles/vstyle.h"

// What tells one state of a file from another: a file rewritten in place keeps its
// device and inode but not its change time.
struct FileIdentity {
    dev_t dev;
    ino_t ino;
    off_t size;
    struct timespec mtime, ctime;
};

// One open MBTiles file.
struct Mbtiles {
    sqlite3 *db;                 // the read-only connection, or NULL when none is open
    sqlite3_stmt *tile;          // the tile query, its parameters bound per tile
    char name[LOCAL_NAME_SIZE];  // the metadata name when printable, else ""
    char attribution[ATTRIBUTION_SIZE];  // the metadata attribution, cleaned, else ""
    int maxzoom;                 // deepest zoom_level held, -1 none, -2 not yet asked
    bool vector;                 // the metadata format is pbf or mvt: vector tiles
    bool xyz;                    // the metadata scheme is xyz: rows counted from the north
    char badscheme[16];          // a metadata scheme neither tms nor xyz, else ""
    std::string path, urls;      // the file and the urls.txt that named it, for reopening
    FileIdentity opened;         // the file as it was when db was opened
    long steps;                  // progress callbacks of the running query
};

// ---- module state ------------------------------------------------------------------
static Mbtiles mbtiles[VIEWS];  // per view index, only mbtiles: views ever open one
static unsigned char *filebytes; // the tile file read last, TILE_BYTES_MAX bytes, or NULL
static bool tmsfolder[VIEWS];    // per view index: its tile folder holds tilemapresource.xml
static bool archive[VIEWS];      // per view index: its word is pmtiles:PATH
static bool vectorfolder[VIEWS]; // per view index: its folder's pattern names .pbf or .mvt files

// ---- constants ---------------------------------------------------------------------
static const char MBTILES_WORD[] = "mbtiles:";
static const char PMTILES_WORD[] = "pmtiles:";
static const char FILE_WORD[] = "file:";
static const char FILE_URL[] = "file://";
static const char TMS_DESCRIPTION[] = "tilemapresource.xml";  // gdal2tiles writes it for TMS only
static const char *const VECTOR_FILES[] = {".pbf", ".mvt"};  // how a folder's vector tiles end
static const int ZOOM_TOP = 30;  // deepest zoom level whose rows fit an int, levels
static const int STEP_OPS = 1000;          // virtual machine operations per progress callback
static const long QUERY_STEPS = 10000;     // callbacks one query may take (10 million operations)
static const int VALUE_BYTES_MAX = 1 << 20;  // longest string or blob SQLite reads from a file, bytes
// The only SQL this room runs: constant texts, every value a bound parameter.
// A blob's length is known without reading it: one over ?4 bytes is never read.
static const char *const TILE_SQL =
    "SELECT CASE WHEN length(tile_data) <= ?4 THEN tile_data END FROM tiles "
    "WHERE zoom_level = ?1 AND tile_column = ?2 AND tile_row = ?3";
static const char *const HASTILES_SQL =
    "SELECT 1 FROM sqlite_master WHERE name = ?1 COLLATE NOCASE AND type IN ('table', 'view')";
static const char *const METADATA_SQL = "SELECT value FROM metadata WHERE name = ?1";
static const char *const MAXZOOM_SQL = "SELECT MAX(zoom_level) FROM tiles";
// The tile formats decoded; a file without a format is read and each tile decoded by its
// bytes.
static const char *const FORMATS[] = {"png", "jpg", "jpeg", "webp", "pbf", "mvt"};
static const char *const VECTOR_FORMATS[] = {"pbf", "mvt"};

static int startswith(const char *s, const char *prefix)
{
    return s && strncmp(s, prefix, strlen(prefix)) == 0;
}

// A file: word names a tile folder, and so does a file:// URL (file:///maps/%d.png is
// /maps/%d.png): the transfer library would read a FIFO or an endless device forever.
static int folderword(const char *word)
{
    return startswith(word, FILE_WORD);
}

// The path pattern of a folder word.
static const char *folderpath(const char *word)
{
    return word + strlen(startswith(word, FILE_URL) ? FILE_URL : FILE_WORD);
}

const char *local_mbtiles(const char *word)
{
    return startswith(word, MBTILES_WORD) ? word + strlen(MBTILES_WORD) : nullptr;
}

const char *local_pmtiles(const char *word)
{
    return startswith(word, PMTILES_WORD) ? word + strlen(PMTILES_WORD) : nullptr;
}

std::string local_rebase(const char *word, const char *urls)
{
    if (const char *path = local_pmtiles(word))
        return PMTILES_WORD + beside(urls, path);
    // A file the user's own urls.txt names may still be the program's (world.mbtiles).
    if (const char *path = local_mbtiles(word))
        return MBTILES_WORD + (strchr(urls, '/') ? beside(urls, path) : resource(path));
    if (folderword(word))
        return FILE_WORD + beside(urls, word + strlen(FILE_WORD), true);
    return word;
}

// "file:" URI of path for sqlite3_open_v2, every byte but the unreserved ones and '/'
// percent-encoded, so that no '?' or '#' in a name can add a parameter; "immutable=1"
// keeps SQLite from creating, locking or looking for any file beside the database.
static std::string fileuri(const char *path)
{
    static const char HEX[] = "0123456789ABCDEF";
    std::string uri = "file:";
    // Two leading slashes would start an authority.
    while (path[0] == '/' && path[1] == '/')
        path++;
    for (const unsigned char *p = (const unsigned char *)path; *p; p++) {
        if (isalnum(*p) || strchr("/-._~", *p)) {
            uri += (char)*p;
        } else {
            uri += '%';
            uri += HEX[*p >> 4];
            uri += HEX[*p & 15];
        }
    }
    return uri + "?mode=ro&immutable=1";
}

// Copies the metadata value of key into buf (size bytes, cut to size - 1), each byte
// outside printable ASCII as '?'. Returns 1 when the value is present and all printable,
// 2 when present with other bytes, 0 when absent (or no metadata table), -1 on a
// database error.
static int metadata(sqlite3 *db, const char *key, char *buf, size_t size)
{
    buf[0] = '\0';
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, METADATA_SQL, -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return strstr(sqlite3_errmsg(db), "no such table") ? 0 : -1;
    }
    sqlite3_bind_text(st, 1, key, -1, SQLITE_STATIC);
    int rc = sqlite3_step(st), found = 0;
    if (rc == SQLITE_TOOBIG)
        rc = SQLITE_DONE;  // a value over VALUE_BYTES_MAX counts as none, unread
    if (rc == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL) {
        const unsigned char *text = sqlite3_column_text(st, 0);
        size_t n = (size_t)sqlite3_column_bytes(st, 0), out = 0;
        found = text && n > 0 ? 1 : 0;
        for (size_t i = 0; found && i < n; i++) {
            int printable = text[i] >= 0x20 && text[i] < 0x7f;
            if (!printable)
                found = 2;
            if (out + 1 < size)
                buf[out++] = printable ? (char)text[i] : '?';
        }
        buf[out] = '\0';
    }
    sqlite3_finalize(st);
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? found : -1;
}

// The attribution metadata, markup stripped, into buf; "" when there is none.
static void attribution(sqlite3 *db, char *buf, size_t size)
{
    buf[0] = '\0';
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, METADATA_SQL, -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, "attribution", -1, SQLITE_STATIC);
        if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL) {
            const char *text = (const char *)sqlite3_column_text(st, 0);
            if (text)
                attribution_clean(text, (size_t)sqlite3_column_bytes(st, 0), buf, size);
        }
    }
    sqlite3_finalize(st);
}

// 1 when the file has a table or view named tiles, 0 when not, -1 on a database error.
static int hastiles(sqlite3 *db)
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, HASTILES_SQL, -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return -1;
    }
    sqlite3_bind_text(st, 1, "tiles", -1, SQLITE_STATIC);
    int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    return rc == SQLITE_ROW ? 1 : rc == SQLITE_DONE ? 0 : -1;
}

static int oneof(const char *format, const char *const *formats, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (strcasecmp(format, formats[i]) == 0)
            return 1;
    return 0;
}

// The whole metadata value of key ("" when absent), for the vector style to read the
// layer names in; VALUE_BYTES_MAX bounds it.
static std::string longmetadata(sqlite3 *db, const char *key)
{
    std::string value;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, METADATA_SQL, -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, key, -1, SQLITE_STATIC);
        if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL) {
            const char *text = (const char *)sqlite3_column_text(st, 0);
            if (text)
                value.assign(text, (size_t)sqlite3_column_bytes(st, 0));
        }
    }
    sqlite3_finalize(st);
    return value;
}

static FileIdentity identity(const struct stat &st)
{
    return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

static bool sametime(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

static bool sameidentity(const FileIdentity &a, const FileIdentity &b)
{
    return a.dev == b.dev && a.ino == b.ino && a.size == b.size && sametime(a.mtime, b.mtime) &&
           sametime(a.ctime, b.ctime);
}

// Ends a query that has taken its QUERY_STEPS: a view can be an endless recursive query.
static int overbudget(void *user)
{
    Mbtiles *m = (Mbtiles *)user;
    return ++m->steps > QUERY_STEPS;
}

// Opens and checks the file; returns NULL, or the problem (problem is its buffer).
static const char *openfile(Mbtiles &m, const char *path, char *problem, size_t size)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return snprintf(problem, size, "%s", strerror(errno)), problem;
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    m.opened = identity(st);
    std::string uri = fileuri(path);
    int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(uri.c_str(), &m.db, flags, nullptr) != SQLITE_OK)
        return snprintf(problem, size, "%s", m.db ? sqlite3_errmsg(m.db) : "out of memory"), problem;
    sqlite3_limit(m.db, SQLITE_LIMIT_LENGTH, VALUE_BYTES_MAX);
    m.steps = 0;
    sqlite3_progress_handler(m.db, STEP_OPS, overbudget, &m);
    int tiles = hastiles(m.db);
    if (tiles < 0)
        return snprintf(problem, size, "%s", sqlite3_errmsg(m.db)), problem;
    if (tiles == 0)
        return "no tiles table or view";
    char format[32];
    int given = metadata(m.db, "format", format, sizeof format);
    if (given < 0)
        return snprintf(problem, size, "%s", sqlite3_errmsg(m.db)), problem;
    if (given && (given != 1 || !oneof(format, FORMATS, sizeof FORMATS / sizeof *FORMATS)))
        return snprintf(problem, size, "tile format \"%s\" is neither png, jpg, webp nor pbf", format), problem;
    m.vector = given && oneof(format, VECTOR_FORMATS, sizeof VECTOR_FORMATS / sizeof *VECTOR_FORMATS);
    char scheme[sizeof m.badscheme];
    if (metadata(m.db, "scheme", scheme, sizeof scheme) > 0) {
        m.xyz = strcasecmp(scheme, "xyz") == 0;
        if (!m.xyz && strcasecmp(scheme, "tms") != 0)
            memcpy(m.badscheme, scheme, sizeof scheme);
    }
    if (metadata(m.db, "name", m.name, sizeof m.name) != 1)
        m.name[0] = '\0';
    attribution(m.db, m.attribution, sizeof m.attribution);
    if (sqlite3_prepare_v2(m.db, TILE_SQL, -1, &m.tile, nullptr) != SQLITE_OK)
        return snprintf(problem, size, "%s", sqlite3_errmsg(m.db)), problem;
    return nullptr;
}

static void closefile(Mbtiles &m)
{
    sqlite3_finalize(m.tile);
    sqlite3_close(m.db);
    m.db = nullptr;
    m.tile = nullptr;
    m.name[0] = '\0';
    m.attribution[0] = '\0';
    m.maxzoom = -2;
    m.vector = false;
    m.xyz = false;
    m.badscheme[0] = '\0';
}

// Opens m's file afresh, saying what is wrong on stderr when it cannot be used.
static void reopen(Mbtiles &m, int v)
{
    closefile(m);
    char buf[256];
    const char *problem = openfile(m, m.path.c_str(), buf, sizeof buf);
    vstyle_hint(v, nullptr);
    if (problem) {
        fprintf(stderr, "%s: view %d: %s: %s\n", m.urls.c_str(), v, m.path.c_str(), problem);
        closefile(m);
        return;
    }
    if (m.vector)
        vstyle_hint(v, longmetadata(m.db, "json").c_str());
    if (m.badscheme[0]) {
        fprintf(stderr, "%s: view %d: %s: scheme \"%s\" is neither tms nor xyz, read as tms\n",
                m.urls.c_str(), v, m.path.c_str(), m.badscheme);
    }
}

void local_open(int v, const char *path, const char *urls)
{
    if (v < 0 || v >= VIEWS)
        return;
    Mbtiles &m = mbtiles[v];
    closefile(m);
    archive[v] = false;
    m.path = path;
    m.urls = urls;
    reopen(m, v);
}

// Reopens the file of view v when it is not the file that was opened any more (replaced,
// or rewritten in place): SQLite, told the file is immutable, would go on reading the
// old one's pages from its cache. A stat per read.
static void freshen(int v)
{
    Mbtiles &m = mbtiles[v];
    struct stat st;
    if (!m.db || (stat(m.path.c_str(), &st) == 0 && sameidentity(identity(st), m.opened)))
        return;
    reopen(m, v);
}

// Closes the file of view v after a query that ran out of its step budget, once.
static void overrun(int v)
{
    Mbtiles &m = mbtiles[v];
    fprintf(stderr, "%s: view %d: %s: a query took more than %ld million steps, file closed\n",
            m.urls.c_str(), v, m.path.c_str(), QUERY_STEPS * STEP_OPS / 1000000);
    closefile(m);
}

// Says what an archive of tiles that cannot be drawn holds, once at its opening.
static void undrawable(int v)
{
    int type = pmtiles_type(v);
    if (type == PMTILES_AVIF)
        fprintf(stderr, "%s: view %d: %s: AVIF tiles, which are not decoded\n", mbtiles[v].urls.c_str(), v,
                mbtiles[v].path.c_str());
}

void local_openpmtiles(int v, const char *path, const char *urls)
{
    if (v < 0 || v >= VIEWS)
        return;
    Mbtiles &m = mbtiles[v];
    closefile(m);
    m.path = path;
    m.urls = urls;
    archive[v] = true;
    struct stat st;
    m.opened = stat(path, &st) == 0 ? identity(st) : FileIdentity{};
    if (pmtiles_open(v, path, urls) == 0)
        undrawable(v);
}

// Opens the archive of view v again when its file is not the one opened any more.
static void freshenarchive(int v)
{
    Mbtiles &m = mbtiles[v];
    struct stat st;
    if (stat(m.path.c_str(), &st) != 0 || sameidentity(identity(st), m.opened))
        return;
    m.opened = identity(st);
    if (pmtiles_open(v, m.path.c_str(), m.urls.c_str()) == 0)
        undrawable(v);
}

void local_openfolder(int v, const char *word)
{
    if (v < 0 || v >= VIEWS)
        return;
    tmsfolder[v] = false;
    archive[v] = false;
    vectorfolder[v] = false;
    if (!folderword(word))
        return;
    std::string folder = folderpath(word);
    for (const char *end : VECTOR_FILES)
        vectorfolder[v] = vectorfolder[v] || (folder.size() > strlen(end) &&
                                              strcasecmp(folder.c_str() + folder.size() - strlen(end), end) == 0);
    folder.resize(folder.find('%') == std::string::npos ? folder.size() : folder.find('%'));
    size_t slash = folder.rfind('/');
    folder.resize(slash == std::string::npos ? 0 : slash + 1);
    struct stat st;
    tmsfolder[v] = stat((folder + TMS_DESCRIPTION).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int local_tmsfolder(int v)
{
    return v >= 0 && v < VIEWS && tmsfolder[v];
}

int local_vectorfolder(int v)
{
    return v >= 0 && v < VIEWS && vectorfolder[v];
}

void local_close()
{
    pmtiles_close(-1);
    for (int v = 0; v < VIEWS; v++)
        vstyle_hint(v, nullptr);
    for (bool &t : tmsfolder)
        t = false;
    for (bool &a : archive)
        a = false;
    for (bool &f : vectorfolder)
        f = false;
    for (Mbtiles &m : mbtiles) {
        closefile(m);
        m.path.clear();
        m.urls.clear();
    }
}

// True when view v's file counts its rows from the north: views.txt says so, or leaves
// it to the file's metadata, which does.
static bool northrows(int v)
{
    int said = view_scheme(v);
    return said == SCHEME_UNSAID ? mbtiles[v].xyz : said == SCHEME_XYZ;
}

// Tile k of its view's open file: its column and its row counted from the north, at the
// zoom_level of its zoom.
static int readmbtiles(TileKey k, const unsigned char **bytes)
{
    int v = k.s, zoom = standardzoom(k.z);
    freshen(v);
    Mbtiles &m = mbtiles[v];
    if (!m.tile || zoom < 0 || zoom > ZOOM_TOP)
        return -1;
    sqlite3_reset(m.tile);
    sqlite3_bind_int(m.tile, 1, zoom);
    sqlite3_bind_int(m.tile, 2, k.x);
    // MBTiles counts rows from the south, unless its scheme says xyz.
    sqlite3_bind_int64(m.tile, 3, northrows(v) ? k.y : ((sqlite3_int64)1 << zoom) - 1 - k.y);
    sqlite3_bind_int(m.tile, 4, TILE_BYTES_MAX);
    m.steps = 0;
    int rc = sqlite3_step(m.tile);
    if (rc == SQLITE_INTERRUPT)
        overrun(v);
    if (rc != SQLITE_ROW)
        return -1;
    const void *blob = sqlite3_column_blob(m.tile, 0);
    int n = sqlite3_column_bytes(m.tile, 0);
    if (!blob || n <= 0 || n > TILE_BYTES_MAX)
        return -1;
    *bytes = (const unsigned char *)blob;
    return n;
}

int local_readfile(const char *word, const unsigned char **bytes)
{
    if (!folderword(word) || !bytes)
        return -1;
    // Never blocks opening a FIFO or device named by the pattern: only a regular file is read.
    size_t size = 0;
    int fd = file_open(folderpath(word), &size);
    if (fd < 0)
        return -1;
    // The buffer is made with the first file read: a run without tile folders never has it.
    if (!filebytes)
        filebytes = (unsigned char *)malloc(TILE_BYTES_MAX);
    int n = -1;
    if (filebytes && size > 0 && size <= TILE_BYTES_MAX && readfull(fd, filebytes, size) == size)
        n = (int)size;
    close(fd);
    if (n > 0)
        *bytes = filebytes;
    return n;
}

int local_read(TileKey k, const unsigned char **bytes)
{
    if (k.s < 0 || k.s >= VIEWS || !bytes)
        return -1;
    int v = k.s;
    if (archive[v]) {
        freshenarchive(v);
        int type = pmtiles_type(v);
        if (type == PMTILES_AVIF)
            return -1;
        return pmtiles_read(v, standardzoom(k.z), k.x, k.y, bytes);
    }
    return readmbtiles(k, bytes);
}

int local_maxzoom(int v)
{
    if (v < 0 || v >= VIEWS)
        return -1;
    if (archive[v]) {
        freshenarchive(v);
        return pmtiles_maxzoom(v);
    }
    freshen(v);
    Mbtiles &m = mbtiles[v];
    if (!m.db)
        return -1;
    if (m.maxzoom != -2)
        return m.maxzoom;
    m.maxzoom = -1;
    sqlite3_stmt *st = nullptr;
    m.steps = 0;
    int rc = sqlite3_prepare_v2(m.db, MAXZOOM_SQL, -1, &st, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(st);
    if (rc == SQLITE_ROW && sqlite3_column_type(st, 0) == SQLITE_INTEGER) {
        sqlite3_int64 deepest = sqlite3_column_int64(st, 0);
        if (deepest >= 0 && deepest <= ZOOM_TOP)
            m.maxzoom = (int)deepest;
    }
    sqlite3_finalize(st);
    if (rc == SQLITE_INTERRUPT) {
        overrun(v);
        return -1;
    }
    return m.maxzoom;
}

int local_vector(int v)
{
    if (v < 0 || v >= VIEWS)
        return 0;
    return archive[v] ? pmtiles_type(v) == PMTILES_MVT : mbtiles[v].vector;
}

const char *local_name(int v)
{
    if (v < 0 || v >= VIEWS)
        return "";
    return archive[v] ? pmtiles_name(v) : mbtiles[v].name;
}

const char *local_attribution(int v)
{
    if (v >= 0 && v < VIEWS && archive[v])
        return pmtiles_attribution(v);
    if (v < 0 || v >= VIEWS || !mbtiles[v].db)
        return nullptr;
    return mbtiles[v].attribution;
}
