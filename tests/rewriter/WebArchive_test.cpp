/*
 * Tests the export of a saved site tree to a WARC file and to a WACZ package, and the small
 * functions below it: digests, record ids, index keys and content types. The fixture builds one
 * tree on disk, and a test calls Record() first when it wants the addresses and times of the save
 * known; without that call the export must work from the tree alone. The results are then read
 * back through independent readers, libzip and the WARC reader of the test support, and compared
 * with what the tree and the record hold.
 */
#include "rewriter/WebArchive.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zip.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <vector>

#include "platform/files/Module1.h"
#include "siteindex/Provenance.h"
#include "tests/support/TempDir.h"
#include "tests/support/Warc.h"

namespace vorlan {
namespace {

namespace fs = std::filesystem;
using test::GetFile;
using test::PutFile;

// Wraps a page body in the two lines a rewritten copy starts with. The mark in the second line
// holds no address, so the export can't learn one from it.
std::string Copy(const std::string& body) {
    return "<!DOCTYPE html>\r\n<!-- saved from url=(1) -->\r\n" + body;
}

TEST(WebArchive, DigestsIdsKeysAndTypes) {
    // as Python's base64.b32encode(hashlib.sha1(...)) gives them
    const std::pair<const char*, const char*> digests[] = {
        {"", "3I42H3S6NNFQ2MSVX7XZKYAYSCX5QBYJ"},
        {"abc", "VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5"},
        {"The quick brown fox jumps over the lazy dog", "F7KODRT2FUUPZ3MET3Q3W5XHHENZH2YS"}};
    // A SHA-1 digest is 160 bits and base32 takes 5 bits a letter, so the result has 32 letters
    // and no padding, the empty input included.
    for (const auto& [in, out] : digests) EXPECT_EQ(Sha1Base32(in), out) << in;

    // The fixed 4 and the [89ab] are the version and variant digits of a random UUID. The id
    // itself carries no angle brackets; the record head adds them.
    const std::regex uuid(
        "urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> ids;
    for (int k = 0; k < 500; ++k) {
        const std::string id = RandomRecordId();
        EXPECT_TRUE(std::regex_match(id, uuid)) << id;
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 500u);
    const std::string head = WarcRecordHead("resource", {{"WARC-Target-URI", "http://a/"}}, 5);
    EXPECT_NE(head.find("\r\nWARC-Record-ID: <urn:uuid:"), std::string::npos) << head;

    const std::pair<const char*, const char*> keys[] = {
        {"http://www.example.com/", "com,example)/"},
        {"http://example.com", "com,example)/"},
        {"https://News.Example.COM/Path/A.html#part", "com,example,news)/path/a.html"},
        {"http://www.example.com:8080/x?b=2&a=1", "com,example:8080)/x?a=1&b=2"},
        {"http://127.0.0.1:3000/", "1,0,0,127:3000)/"},
        {"http://user:pw@www.example.com/a", "com,example)/a"}};
    for (const auto& [in, out] : keys) EXPECT_EQ(SurtKey(in), out) << in;

    const struct {
        const char *path, *head, *type;
    } types[] = {{"A/images/face.woff2", "", "font/woff2"},
                 {"A/images/face.WOFF", "", "font/woff"},
                 {"A/images/face.ttf", "", "font/ttf"},
                 {"A/images/face.otf", "", "font/otf"},
                 {"A/images/logo.GIF", "", "image/gif"},
                 {"A/scripts/site.js", "", "text/javascript"},
                 {"A/images/resource", "wOF2rest", "font/woff2"},
                 {"A/images/resource", "\x89PNG\r\n", "image/png"},
                 {"A/images/resource", "RIFF1234WEBPVP8", "image/webp"},
                 {"A/images/resource", "plain words", "application/octet-stream"}};
    // The extension decides in any letter case; a path without one falls back on the first bytes,
    // and unknown bytes give application/octet-stream.
    for (const auto& c : types) EXPECT_EQ(ContentTypeOf(c.path, c.head), c.type) << c.path;
}

class WarcExport : public ::testing::Test {
  protected:
    // The pages refer to images through "IMAGES" with backslashes and to news/story.html, while
    // the disk has images/ and NEWS/STORY.html, so the export has to match names whatever their
    // case. The empty href in the story means the BASE, that is the front page. sports/gone.html
    // has no file behind it, and old.js is neither linked nor recorded.
    WarcExport() {
        PutFile(site + "Index.html",
                Copy("<html><head><BASE href=\"" + site +
                     "\"><title>Front</title><link rel=\"stylesheet\" "
                     "href=\"./.\\IMAGES\\site.css\"></head><body>"
                     "<img src=\"./.\\IMAGES\\photo-80ae6bee.png\"><a href=\"news/story.html\">"
                     "story</a><a href=\"sports/gone.html\">gone</a></body></html>"));
        PutFile(site + "NEWS/STORY.html",
                Copy("<html><head><BASE href=\"" + site +
                     "\"><title>A story</title></head><body><a href=\"\">Home</a>"
                     "<img srcset=\"./.\\IMAGES\\photo-80ae6bee.png 2x\"></body></html>"));
        PutFile(site + "images/photo-80ae6bee.png", "\x89PNG picture");
        PutFile(site + "images/site.css",
                "@font-face{src:url(face.woff2)} p{background:url(\"photo-80ae6bee.png\")}");
        PutFile(site + "images/face.woff2", "wOF2 font");
        PutFile(site + "scripts/old.js", "js");
    }
    // Gives the tree its provenance and has to run before an export that should use it. The two
    // times lie 3600 seconds apart, 12:00 and 13:00 UTC, so a file's date shows which of the two
    // saves it was taken from. The font alone comes with a response that can be kept.
    void Record() {
        Provenance p(root);
        p.Record({"EXAMPLE.COM/Index.html", "http://www.example.com/", 1712059200, ""},
                 {{"EXAMPLE.COM/images/photo-80ae6bee.png",
                   "http://www.example.com/news/2024/04/02/photo.png", 1712059200, "image/png"},
                  {"EXAMPLE.COM/images/site.css", "http://www.example.com/css/site.css", 1712059200,
                   "text/css; charset=utf-8"},
                  {"EXAMPLE.COM/images/face.woff2", "http://www.example.com/fonts/face.woff2",
                   1712059200, "font/woff2",
                   "HTTP/1.1 200 OK\r\nContent-Type: font/woff2\r\nTransfer-Encoding: "
                   "chunked\r\nServer: test\r\n"}});
        // the same picture, later, under a second address
        p.Record({"EXAMPLE.COM/NEWS/STORY.html", "http://www.example.com/news/Story.html",
                  1712062800, "text/html; charset=windows-1252"},
                 {{"EXAMPLE.COM/images/photo-80ae6bee.png", "http://img.example.com/p.png",
                   1712062800, "", "HTTP/1.1 404 Not Found\r\n"}});  // no response to replay
    }
    // Reads a WARC into a map by target address, with the warcinfo record, which has none, under
    // its own name. Block digests are recomputed on the way, and a second record for one address
    // fails the test instead of replacing the first. The key is copied before the record is moved
    // into the map.
    std::map<std::string, test::WarcRecord> Records(const std::string& file) {
        std::map<std::string, test::WarcRecord> out;
        for (test::WarcRecord& r : test::ReadWarc(GetFile(file))) {
            const std::string& block = r.block;
            if (r.fields.count("WARC-Block-Digest")) {
                EXPECT_EQ(r.fields.at("WARC-Block-Digest"), "sha1:" + Sha1Base32(block));
            }
            const std::string key = r.fields.at("WARC-Type") == "warcinfo"
                                        ? std::string("warcinfo")
                                        : r.fields.at("WARC-Target-URI");
            EXPECT_FALSE(out.count(key)) << key;
            out[key] = std::move(r);
        }
        return out;
    }
    // The order counts: root is built from t and site from root, and both keep their trailing
    // slash because paths are made by plain concatenation.
    test::TempDir t;
    std::string root = t / "ARC/";
    std::string site = root + "EXAMPLE.COM/";
};

// With what the save recorded: each file under every address it came from,
// at its time, of its type; the pages lead to those addresses.
TEST_F(WarcExport, RecordsUnderTheAddressesTheFilesCameFrom) {
    Record();
    const std::string warc = t / "out.warc.gz";
    // Six files give seven records, since the picture has two addresses. The warcinfo record is
    // not counted.
    EXPECT_EQ(ExportToWarc(root, warc, {}, {"Web Vorlan 9.9"}), 7u);
    const auto records = Records(warc);
    EXPECT_NE(records.at("warcinfo").block.find("software: Web Vorlan 9.9\r\n"), std::string::npos);
    const struct {
        const char *uri, *date, *type;
    } expected[] = {
        {"http://www.example.com/", "2024-04-02T12:00:00Z", "text/html; charset=utf-8"},
        {"http://www.example.com/news/Story.html", "2024-04-02T13:00:00Z",
         "text/html; charset=windows-1252"},
        {"http://www.example.com/news/2024/04/02/photo.png", "2024-04-02T12:00:00Z", "image/png"},
        {"http://img.example.com/p.png", "2024-04-02T13:00:00Z", "image/png"},  // by its bytes
        {"http://www.example.com/css/site.css", "2024-04-02T12:00:00Z", "text/css; charset=utf-8"},
        {"http://www.example.com/fonts/face.woff2", "2024-04-02T12:00:00Z",
         "application/http; msgtype=response"},                             // its response kept
        {"http://example.com/scripts/old.js", nullptr, "text/javascript"},  // nothing recorded
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.uri);
        ASSERT_TRUE(records.count(e.uri));
        const test::WarcRecord& r = records.at(e.uri);
        if (e.date) {
            EXPECT_EQ(r.fields.at("WARC-Date"), e.date);
        }
        EXPECT_EQ(r.fields.at("Content-Type"), e.type);
        const bool response = std::string(e.type).rfind("application/http", 0) == 0;
        EXPECT_EQ(r.fields.at("WARC-Type"), response ? "response" : "resource");
        // In a resource record the block is the file itself, so both digests agree. A response
        // block starts with the HTTP head, and its payload digest covers the body alone.
        if (!response) {
            EXPECT_EQ(r.fields.at("WARC-Payload-Digest"), r.fields.at("WARC-Block-Digest"));
        }
    }
    EXPECT_EQ(records.at("http://img.example.com/p.png").block, "\x89PNG picture");
    // the response as it came, but for the framing of its transfer
    const test::WarcRecord& font = records.at("http://www.example.com/fonts/face.woff2");
    // The file on disk is no longer chunked, so Transfer-Encoding must go and a Content-Length of
    // 9, the size of "wOF2 font", takes its place.
    EXPECT_EQ(font.block,
              "HTTP/1.1 200 OK\r\nContent-Type: font/woff2\r\nServer: test\r\nContent-Length: "
              "9\r\n\r\nwOF2 font");
    EXPECT_EQ(font.fields.at("WARC-Payload-Digest"), "sha1:" + Sha1Base32("wOF2 font"));
    const std::string front = records.at("http://www.example.com/").block;
    // References lead to recorded addresses, here and in the story below. The picture has two, and
    // both pages use the first one recorded, though the story's own save saw it at
    // img.example.com. A link without a file still gets its address on the live site.
    for (const char* ref : {"href=\"http://www.example.com/css/site.css\"",
                            "src=\"http://www.example.com/news/2024/04/02/photo.png\"",
                            "href=\"http://www.example.com/news/Story.html\"",
                            "href=\"http://www.example.com/sports/gone.html\""})
        EXPECT_NE(front.find(ref), std::string::npos) << ref << "\n" << front;
    // The BASE named a folder on this disk, which means nothing to a reader of the WARC.
    EXPECT_EQ(front.find("<BASE"), std::string::npos);
    const std::string story = records.at("http://www.example.com/news/Story.html").block;
    EXPECT_NE(story.find("<a href=\"http://www.example.com/\">Home</a>"), std::string::npos)
        << story;
    EXPECT_NE(story.find("srcset=\"http://www.example.com/news/2024/04/02/photo.png 2x\""),
              std::string::npos)
        << story;
    // The stylesheet and the font share a folder on disk but not online, so a name like face.woff2
    // would lead nowhere if it stayed relative. The quotes are left as they were.
    EXPECT_EQ(records.at("http://www.example.com/css/site.css").block,
              "@font-face{src:url(http://www.example.com/fonts/face.woff2)} "
              "p{background:url(\"http://www.example.com/news/2024/04/02/photo.png\")}");
    // two exports never share a record id
    EXPECT_EQ(ExportToWarc(root, t / "again.warc.gz"), 7u);
    std::set<std::string> ids;
    for (const std::string& f : {warc, t / "again.warc.gz"})
        for (const test::WarcRecord& r : test::ReadWarc(GetFile(f)))
            ids.insert(r.fields.at("WARC-Record-ID"));
    // Two files of eight records each, warcinfo included.
    EXPECT_EQ(ids.size(), 16u);
}

// An archive from before the record: a page's saved copy names its
// address; the rest stands under the site's name and its path.
TEST_F(WarcExport, AnOlderArchiveFallsBackOnWhatTheTreeTells) {
    PutFile(site + "NEWS/STORY.htm",
            "<!DOCTYPE html>\r\n<!-- saved from url=(0040)http://www.example.com/news/Story.html "
            "-->\r\n<html></html>");
    // One record for each of the six files of the fixture. STORY.htm lends its address to
    // STORY.html and gets no record of its own.
    EXPECT_EQ(ExportToWarc(root, t / "old.warc.gz"), 6u);
    const auto written = Records(t / "old.warc.gz");
    for (const char* uri :
         {"http://example.com/Index.html", "http://www.example.com/news/Story.html",
          "http://example.com/images/photo-80ae6bee.png", "http://example.com/images/site.css",
          "http://example.com/images/face.woff2", "http://example.com/scripts/old.js"})
        EXPECT_TRUE(written.count(uri)) << uri;
    EXPECT_EQ(written.at("http://example.com/images/face.woff2").fields.at("Content-Type"),
              "font/woff2");
    EXPECT_NE(written.at("http://www.example.com/news/Story.html")
                  .block.find("srcset=\"http://example.com/images/photo-80ae6bee.png 2x\""),
              std::string::npos);
    EXPECT_FALSE(fs::exists(root + Provenance::kFileName));  // reading made none
}

// Reads one entry, unpacked, into a buffer of the size the directory gives. A missing entry yields
// "(none)" and leaves *stored alone, so the caller's checks fail on the text or on its initial
// false.
std::string Entry(zip_t* z, const char* name, bool* stored = nullptr) {
    zip_stat_t st;
    if (zip_stat(z, name, 0, &st) != 0) return "(none)";
    if (stored) *stored = st.comp_method == ZIP_CM_STORE;
    zip_file_t* f = zip_fopen(z, name, 0);
    std::string out(st.size, '\0');
    zip_fread(f, out.data(), st.size);
    zip_fclose(f);
    return out;
}

// The digest in the form the package files use: the prefix and two digits a byte, with a leading
// zero where needed (10 gives "0a").
std::string Sha256(const std::string& bytes) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned int k = 0; k < n; ++k) {
        char b[3];
        std::snprintf(b, sizeof b, "%02x", d[k]);
        hex += b;
    }
    return "sha256:" + hex;
}

TEST_F(WarcExport, APackageOfTheWarcItsIndexAndPages) {
    Record();
    const std::string wacz = t / "out.wacz";
    PutFile(wacz, "an older package");  // replaced, its mode kept
    fs::permissions(wacz, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The count here is 2, as many as the tree has HTML pages, not the 7 records of the WARC
    // inside.
    EXPECT_EQ(ExportToWacz(root, wacz), 2u);
    EXPECT_EQ(fs::status(wacz).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    int error = 0;
    zip_t* z = zip_open(wacz.c_str(), ZIP_RDONLY, &error);
    ASSERT_TRUE(z) << error;
    bool stored = false;
    const std::string data = Entry(z, "archive/data.warc.gz", &stored);
    EXPECT_TRUE(stored) << "read by offset, the WARC must not be compressed again";
    const std::string cdxj = Entry(z, "indexes/index.cdxj");
    const std::string pages = Entry(z, "pages/pages.jsonl");
    const std::string package = Entry(z, "datapackage.json");
    const std::string digest = Entry(z, "datapackage-digest.json");
    zip_close(z);
    EXPECT_EQ(test::ReadWarc(data).size(), 8u);
    // The package description must give the hash and size of the entries as they are read back.
    // Its own hash stands in datapackage-digest.json, which is checked after this loop.
    for (const auto& [path, bytes] :
         std::map<std::string, std::string>{{"archive/data.warc.gz", data},
                                            {"indexes/index.cdxj", cdxj},
                                            {"pages/pages.jsonl", pages}})
        EXPECT_NE(package.find("\"path\": \"" + path + "\", \"hash\": \"" + Sha256(bytes) +
                               "\", \"bytes\": " + std::to_string(bytes.size())),
                  std::string::npos)
            << path << "\n"
            << package;
    EXPECT_NE(package.find("\"wacz_version\": \"1.1.1\""), std::string::npos);
    EXPECT_NE(digest.find(Sha256(package)), std::string::npos);
    EXPECT_NE(pages.find("\"url\": \"http://www.example.com/news/Story.html\", \"ts\": "
                         "\"2024-04-02T13:00:00Z\", \"title\": \"A story\""),
              std::string::npos)
        << pages;
    // each line of the index, in order, leads to its record
    std::string last;
    std::size_t lines = 0;
    for (const std::string& line : SplitAt(cdxj, "\n")) {
        if (line.empty()) continue;
        ++lines;
        // What stands before the JSON is the sort key. The comparison is by bytes, the order a
        // binary search in the index relies on.
        const std::string key = line.substr(0, line.find(" {"));
        EXPECT_LE(last, key);
        last = key;
        // A match has four parts, the whole and three groups; a failed search leaves none, which
        // the assertion below catches. The parts point into line, which outlives them.
        const std::smatch m = [&] {
            std::smatch s;
            std::regex_search(line, s,
                              std::regex("\"url\": \"([^\"]+)\".*\"length\": \"(\\d+)\", "
                                         "\"offset\": \"(\\d+)\""));
            return s;
        }();
        ASSERT_EQ(m.size(), 4u) << line;
        // Group 3 is the offset and group 2 the length. The slice has to unpack by itself to a
        // single record, which needs each record compressed separately.
        const std::vector<test::WarcRecord> r =
            test::ReadWarc(data.substr(std::stoull(m[3].str()), std::stoull(m[2].str())));
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].fields.at("WARC-Target-URI"), m[1].str());
    }
    // The warcinfo record has no address and so no line in the index.
    EXPECT_EQ(lines, 7u);
    // For a stored response the index tells the type and status of the answer inside, not
    // application/http.
    EXPECT_NE(cdxj.find("\"url\": \"http://www.example.com/fonts/face.woff2\", \"mime\": "
                        "\"font/woff2\", \"status\": \"200\""),
              std::string::npos)
        << cdxj;
    for (const auto& e : fs::directory_iterator(t.path()))  // no part left over
        EXPECT_NE(e.path().filename().string().rfind(".out.wacz", 0), 0u) << e.path();
}

// A package that cannot be put in place leaves nothing behind: no part of
// it, and what stood there as it was.
TEST_F(WarcExport, APackageIsWrittenWholeOrNotAtAll) {
    const std::string dir = t / "out";
    // A folder with a file in it can't be replaced by a file, so the last step of the export fails
    // here after the package was prepared.
    PutFile(dir + "/taken.wacz/inside", "kept");
    EXPECT_THROW(ExportToWacz(root, dir + "/taken.wacz"), FileError);
    EXPECT_EQ(test::Tree(dir), (std::set<std::string>{"taken.wacz/", "taken.wacz/inside"}));
    EXPECT_THROW(ExportToWacz(root, t / "missing/out.wacz"), FileError);
    EXPECT_FALSE(fs::exists(t / "missing"));
    EXPECT_THROW(ExportToWacz(root, site + "out.wacz"), FileError);  // never into the archive
    EXPECT_FALSE(fs::exists(site + "out.wacz"));
}

}  // namespace
}  // namespace vorlan
