// A loopback HTTP server for the HTML view tests: serves fixed answers by
// path and records every request it gets.
#pragma once

#include "framework/ui/HtmlView.h"

#include "platform/qt/QtDispatcher.h"
#include "platform/qt/qt_test_app.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace krel::test {

// Pumps events until the condition holds; false after a generous time-out.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // The time is looked at only after the condition has failed, so a condition that already
        // holds returns true without handling any event.
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        // Handles pending events for about 20 ms at most, so that the condition and the time are
        // tested again soon.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Runs five rounds because handling one event may post another. Tests call it before checking that
// something did not happen, to give it the chance to.
inline void PumpPosted() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The headers field begins with the request line and leaves out the closing blank line.
struct HttpRequest {
    std::string method;
    std::string path;
    std::string headers;
    std::string body;
};

// Lives in the test's own thread, so it accepts and answers only while the test pumps events; a
// blocking wait would stall both sides.
class TestHttpServer {
public:
    struct Answer {
        int status = 200;
        std::string contentType = "text/html";
        std::string body;
        std::string location;
    };

    TestHttpServer() {
        // Port 0 lets the system choose a free port, so addresses must be built with Url or Host
        // after construction.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting connections, so the loop takes them all.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // Counted on connecting, before any data, so a test also notices a contact that
                // never sends a request.
                ++connections;
                // The lambda shares ownership of the buffer, which thus lasts as long as the
                // socket's signal connection.
                auto buffer = std::make_shared<std::string>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [this, socket, buffer] { OnData(socket, *buffer); });
                // Deletion is deferred because the socket is still emitting this signal.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    int Port() const { return m_server.serverPort(); }
    std::string Host() const { return "127.0.0.1:" + std::to_string(Port()); }
    std::string Url(const std::string& path) const { return "http://" + Host() + path; }
    void Serve(const std::string& path, Answer answer) { m_answers[path] = std::move(answer); }

    int connections = 0;
    std::vector<HttpRequest> requests;

private:
    // A request may arrive in pieces. Each call adds to the buffer and returns until the header
    // and the announced body are complete.
    void OnData(QTcpSocket* socket, std::string& buffer) {
        const QByteArray data = socket->readAll();
        buffer.append(data.constData(), static_cast<std::size_t>(data.size()));
        const std::size_t end = buffer.find("\r\n\r\n");
        if (end == std::string::npos) {
            return;
        }
        HttpRequest request;
        request.headers = buffer.substr(0, end);
        std::size_t length = 0;
        // Header names may come in any case; the search uses a lowered copy so that the recorded
        // headers stay as sent.
        std::string lower = request.headers;
        for (char& c : lower) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        const std::size_t cl = lower.find("content-length:");
        if (cl != std::string::npos) {
            // 15 is the length of "content-length:". stoul skips the blank after it and stops at
            // the line end.
            length = std::stoul(lower.substr(cl + 15));
        }
        if (buffer.size() < end + 4 + length) {
            return;
        }
        request.body = buffer.substr(end + 4, length);
        const std::size_t sp1 = request.headers.find(' ');
        const std::size_t sp2 = request.headers.find(' ', sp1 + 1);
        request.method = request.headers.substr(0, sp1);
        // For "GET /a.htm HTTP/1.1" the blanks are at 3 and 10, giving 6 characters from position
        // 4. A query stays part of the path.
        request.path = request.headers.substr(sp1 + 1, sp2 - sp1 - 1);
        requests.push_back(request);
        buffer.clear();
        Answer answer;
        const auto it = m_answers.find(request.path);
        if (it == m_answers.end()) {
            answer.status = 404;
            answer.body = "none";
        } else {
            answer = it->second;
        }
        std::string reply = "HTTP/1.0 " + std::to_string(answer.status) + " X\r\n";
        reply += "Content-Type: " + answer.contentType + "\r\n";
        if (!answer.location.empty()) {
            reply += "Location: " + answer.location + "\r\n";
        }
        reply += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
        // Closing after each answer makes a client connect anew for each request, so connections
        // can be compared with the number of loads.
        reply += "Connection: close\r\n\r\n" + answer.body;
        socket->write(reply.data(), static_cast<qint64>(reply.size()));
        // Qt sends the bytes still waiting before it closes the socket.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    std::map<std::string, Answer> m_answers;
};

// Writes a white-list file of the given hosts with the current key.
inline void WriteWhiteList(const QString& path, const std::vector<std::string>& hosts) {
    QFile out(path);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    for (const std::string& host : hosts) {
        // The blocks follow each other with no separator; a reader finds them by their fixed size.
        const auto block = CFixHtmlView::EncipherHost(host);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<qint64>(block.size()));
    }
}

} // namespace krel::test
