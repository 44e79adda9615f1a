// Serves the sample sites of demo/ on 127.0.0.1, one folder per host name,
// both as a web server and as the proxy the browser reaches them through, so
// pages keep their real-looking addresses without any network.
//   demo_server [--root DIR] [--manifest FILE] [--port N]   (port 0: any free port)
// A manifest (lines "file<TAB>address", "#" comments) serves each file, as
// an HTML page, at its own address besides the folders of DIR.
// Prints "listening on 127.0.0.1:PORT" once ready.
#include <httplib.h>
#include <sys/socket.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string MimeOf(const fs::path& p) {
    const std::string e = p.extension().string();
    if (e.empty() || e == ".html" || e == ".htm") return "text/html; charset=utf-8";
    if (e == ".css") return "text/css";
    if (e == ".js") return "application/javascript";
    if (e == ".gif") return "image/gif";
    if (e == ".png") return "image/png";
    if (e == ".jpg" || e == ".jpeg") return "image/jpeg";
    if (e == ".class") return "application/java-vm";
    if (e == ".ttf") return "font/ttf";
    if (e == ".woff") return "font/woff";
    if (e == ".svg") return "image/svg+xml";
    return "application/octet-stream";
}

// Host and path of a request, whether it names an absolute address (proxy
// form) or a path with a Host header.
void Target(const httplib::Request& req, std::string& host, std::string& path) {
    std::string t = req.target;
    auto scheme = t.find("://");
    if (scheme != std::string::npos) {
        auto start = scheme + 3;
        auto slash = t.find('/', start);
        host = t.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        path = slash == std::string::npos ? "/" : t.substr(slash);
    } else {
        host = req.get_header_value("Host");
        path = t;
    }
    if (auto colon = host.find(':'); colon != std::string::npos) host.erase(colon);
    if (auto q = path.find_first_of("?#"); q != std::string::npos) path.erase(q);
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

httplib::Server* g_server = nullptr;

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// host + path -> file, from the manifest's addresses.
std::map<std::string, fs::path> ReadManifest(const fs::path& manifest) {
    std::map<std::string, fs::path> pages;
    std::ifstream in(manifest);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto tab = line.find('\t');
        if (tab == std::string::npos) continue;
        std::string address = line.substr(tab + 1);
        if (auto s = address.find("://"); s != std::string::npos) address.erase(0, s + 3);
        for (std::size_t i = 0; i < address.size() && address[i] != '/'; ++i)
            address[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(address[i])));
        pages[address] = manifest.parent_path() / line.substr(0, tab);
    }
    return pages;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path root = "demo";
    std::map<std::string, fs::path> pages;
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--root" && i + 1 < argc) {
            root = argv[++i];
        } else if (a == "--manifest" && i + 1 < argc) {
            pages = ReadManifest(argv[++i]);
        } else if (a == "--port" && i + 1 < argc) {
            port = std::stoi(argv[++i]);
        } else {
            std::cerr << "usage: demo_server [--root DIR] [--manifest FILE] [--port N]\n";
            return 2;
        }
    }
    root = fs::weakly_canonical(root);
    httplib::Server server;
    // A browser keeps several connections open per page; with few workers
    // the rest wait for an idle one to time out.
    server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    server.set_keep_alive_timeout(1);
    // Its head and body go out in two writes: held back, the second waits
    // for the client's delayed acknowledgement of the first (40 ms) on
    // every request after a connection's first.
    server.set_tcp_nodelay(true);
    server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        std::string host, path;
        Target(req, host, path);
        if (host.empty() || host.find('/') != std::string::npos || host[0] == '.') {
            res.status = 400;
            return;
        }
        // a server in trouble, for the tests of a failed load: /down/NNN
        if (path.rfind("/down/", 0) == 0 && path.size() == 9) {
            res.status = std::atoi(path.c_str() + 6);
            res.set_content(
                "<!DOCTYPE html><html><head><title>Down</title></head><body>"
                "<p>The server is in trouble.</p></body></html>",
                "text/html; charset=utf-8");
            return;
        }
        if (auto page = pages.find(host + path); page != pages.end()) {
            res.set_content(ReadAll(page->second), "text/html; charset=utf-8");
            return;
        }
        if (path.empty() || path.back() == '/') path += "index.html";
        fs::path file = fs::weakly_canonical(root / host / fs::path(path).relative_path());
        const std::string siteRoot = (root / host).string() + "/";
        if (file.string().rfind(siteRoot, 0) != 0 || !fs::is_regular_file(file)) {
            res.status = 404;
            res.set_content(
                "<!DOCTYPE html><html><head><title>Not found</title></head><body>"
                "<p>This page is not part of the sample site.</p></body></html>",
                "text/html; charset=utf-8");
            return;
        }
        res.set_content(ReadAll(file), MimeOf(file));
    });
    int listening = -1;
    server.set_socket_options([&listening](socket_t sock) {
        httplib::default_socket_options(sock);
        listening = sock;
    });
    if (port == 0) {
        port = server.bind_to_any_port("127.0.0.1");
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        port = -1;
    }
    // The library leaves room for 5 connections waiting to be taken; a
    // browser and a page's save open more at once, and the next one was
    // dropped and tried again a second later.
    if (port > 0 && listening >= 0) ::listen(listening, SOMAXCONN);
    if (port < 0) {
        std::cerr << "demo_server: cannot listen on 127.0.0.1\n";
        return 1;
    }
    g_server = &server;
    std::signal(SIGTERM, [](int) { g_server->stop(); });
    std::signal(SIGINT, [](int) { g_server->stop(); });
    std::printf("listening on 127.0.0.1:%d\n", port);
    std::fflush(stdout);
    server.listen_after_bind();
    return 0;
}
