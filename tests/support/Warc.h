// A WARC file read back: its gzip members one by one, each member's
// records with their fields and blocks.
#pragma once

#include <zlib.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorlan::test {

struct WarcRecord {
    std::map<std::string, std::string> fields;  // "WARC-Type" and the rest
    std::string block;
};

// The members of a file of gzip members, each inflated.
inline std::vector<std::string> GzipMembers(const std::string& bytes) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        z_stream z{};
        if (inflateInit2(&z, 15 + 16) != Z_OK) throw std::runtime_error("inflateInit2");
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + at));
        z.avail_in = static_cast<uInt>(bytes.size() - at);
        std::string member;
        int rc;
        do {
            char buf[65536];
            z.next_out = reinterpret_cast<Bytef*>(buf);
            z.avail_out = sizeof buf;
            rc = inflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END) {
                inflateEnd(&z);
                throw std::runtime_error("not gzip at byte " + std::to_string(at));
            }
            member.append(buf, sizeof buf - z.avail_out);
        } while (rc != Z_STREAM_END);
        at += z.total_in;
        inflateEnd(&z);
        out.push_back(std::move(member));
    }
    return out;
}

// The records of one member's text; throws when it is not one WARC record
// or more, each as long as its Content-Length says.
inline std::vector<WarcRecord> WarcRecords(const std::string& text) {
    std::vector<WarcRecord> out;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text.compare(at, 10, "WARC/1.1\r\n") != 0)
            throw std::runtime_error("no record at " + std::to_string(at));
        const std::size_t end = text.find("\r\n\r\n", at);
        if (end == std::string::npos) throw std::runtime_error("a head without its end");
        WarcRecord r;
        for (std::size_t line = at + 10; line < end;) {
            const std::size_t next = text.find("\r\n", line);
            const std::string l = text.substr(line, next - line);
            const std::size_t colon = l.find(": ");
            if (colon != std::string::npos) r.fields[l.substr(0, colon)] = l.substr(colon + 2);
            line = next + 2;
        }
        const std::size_t length = std::stoull(r.fields.at("Content-Length"));
        r.block = text.substr(end + 4, length);
        if (r.block.size() != length || text.compare(end + 4 + length, 4, "\r\n\r\n") != 0)
            throw std::runtime_error("a block cut short or overlong");
        at = end + 4 + length + 4;
        out.push_back(std::move(r));
    }
    return out;
}

// Every record of a WARC file, checking that each member holds one.
inline std::vector<WarcRecord> ReadWarc(const std::string& bytes) {
    std::vector<WarcRecord> out;
    for (const std::string& member : GzipMembers(bytes)) {
        std::vector<WarcRecord> records = WarcRecords(member);
        if (records.size() != 1) throw std::runtime_error("a member of other than one record");
        out.push_back(std::move(records[0]));
    }
    return out;
}

}  // namespace vorlan::test
