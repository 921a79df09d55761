#include "EventOutputs.h"
#include "IntrusionHandler.h"
#include "LocalHttpServer.h"
#include "PosixSystemLog.h"
#include "PushNotifications.h"
#include "Recorder.h"

using namespace std::chrono_literals;

namespace {
using Service = Settings::Push::Service;

// The intrusion handling as the program wires it, its records in events.jsonl, its pushes to a
// server on loopback.
struct Rig
{
    Rig(Service service, const QString& url, const QString& token = {}, PushTiming timing = {})
        : pushes(out, timing)
    {
        events.configure({ .syslog = false }, folder.path() + '/');
        handler.addObserver(&pushes);
        pushes.configure({ service, url, token });
    }

    QTemporaryDir folder;
    Recorder out;
    PosixSystemLog systemLog;
    EventOutputs events { out, systemLog };
    IntrusionHandler handler { out, events };
    PushNotifications pushes;
};
} // namespace

// Pushes to the user's phone: each service's requests, one push per incident, failing services.
class TestPush : public QObject
{
    Q_OBJECT

private slots:
    // A scan of 1,000 connections to two ports, then its end: one push and one summary, as each
    // service takes them; a webhook gets the records as events.jsonl holds them.
    void requestsOfEachService()
    {
        const QByteArray host = QSysInfo::machineHostName().toUtf8(),
                         json = "Content-Type: application/json\n\n";
        const QByteArray text = "Content-Type: text/plain; charset=utf-8\n\n",
                         ended = "1000 connections to 2 ports: 23, 80";
        // Service, path, token, the first request, the start of the second (a webhook's bodies come after).
        const std::tuple<Service, const char*, const char*, QByteArray, QByteArray> cases[] {
            { Service::Ntfy, "/alerts", "tk_1",
                "POST /alerts\nTitle: Intruder Detected\nPriority: 4\nAuthorization: Bearer tk_1\n" + text
                    + "IP: 192.0.2.7 Port: 23\nHost: " + host,
                "POST /alerts\nTitle: Incident Ended\nPriority: 3\nAuthorization: Bearer tk_1\n" + text
                    + "IP: 192.0.2.7\n" + ended },
            { Service::Gotify, "/g/", "AbC",
                "POST /g/message\nX-Gotify-Key: AbC\n" + json
                    + "{\"message\":\"IP: 192.0.2.7 Port: 23\\nHost: " + host
                    + "\",\"priority\":8,\"title\":\"Intruder Detected\"}",
                "POST /g/message\nX-Gotify-Key: AbC\n" + json + "{\"message\":\"IP: 192.0.2.7\\n" + ended },
            { Service::Webhook, "/hook", "", "POST /hook\n" + json, "POST /hook\n" + json },
        };
        for (const auto& [service, path, token, request, next] : cases) {
            LocalHttpServer server;
            Rig rig(service, server.url(path), token);
            for (int i = 0; i < 1000; ++i)
                rig.handler.handleIntrusion(ip("192.0.2.7"), i % 2 ? 80 : 23, 40000);
            rig.handler.endIncidents(); // as the program does on its way out, then waits for the pushes
            bool finished = false;
            rig.pushes.delivery().finishWithin(10s, [&] { finished = true; });
            QTRY_VERIFY(finished);
            QCOMPARE(server.requests.size(), 2);
            rig.events.flush();
            QFile file(rig.folder.filePath("events.jsonl"));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QList<QByteArray> log = file.readAll().split('\n');
            const bool webhook = service == Service::Webhook;
            QCOMPARE(server.requests[0], request + (webhook ? log.value(0) + '\n' : ""));
            QVERIFY2(server.requests[1].startsWith(next + (webhook ? log.value(1000) + '\n' : "")),
                server.requests[1]);
            const QRegularExpression times(R"(From \d\d:\d\d:\d\d to \d\d:\d\d:\d\d(\n|\\n)Host: )" + host);
            QVERIFY(webhook || times.match(server.requests[1]).hasMatch());
            QVERIFY(rig.out.lines().filter("Push").isEmpty());
        }
    }

    // A server error is tried again and delivered once; a refusal is final; a server that never answers
    // costs each push its tries and the queue moves on, dropping the oldest waiting beyond its bound.
    // Each failing service gets one status line, without the token or the URL's secrets.
    void failingServices()
    {
        const PushTiming quick { 100ms, 10ms, 40ms, 2 };
        // Script, intrusions (a source each), requests the server sees, pushes delivered, status lines.
        const std::tuple<QList<int>, int, qsizetype, quint64, QStringList> cases[] {
            { { 500, 200 }, 1, 2, 1, { "Push to ntfy failed: server replied 500 Internal Server Error" } },
            { { 401 }, 1, 1, 0, { "Push to ntfy failed: server replied 401 Unauthorized" } },
            { QList<int>(80, 0), 40, 64, 0,
                { "Push to ntfy failed: no answer within 0.1 s", "Push: 8 notifications dropped" } },
        };
        for (const auto& [script, sources, requests, delivered, lines] : cases) {
            LocalHttpServer server;
            server.script = script;
            Rig rig(Service::Ntfy, server.url("/t?auth=SECRET-1"), "SECRET-1", quick);
            for (int i = 0; i < sources; ++i)
                rig.handler.handleIntrusion(ip(QString("192.0.2.%1").arg(i + 1)), 23);
            QTRY_COMPARE_WITH_TIMEOUT(rig.pushes.delivery().queued(), 0, 15000);
            QCOMPARE(rig.handler.intrusionCount(), quint64(sources));
            QCOMPARE(server.requests.size(), requests);
            QCOMPARE(rig.pushes.delivery().deliveredCount(), delivered);
            QCOMPARE(rig.out.lines().filter("Push"), lines);
            // A retry sends the same push; the newest source stays queued, the oldest waiting ones went.
            QStringList sent;
            for (const QByteArray& request : server.requests)
                sent << QString(request).section("\n\n", 1).section(" Port", 0, 0);
            QVERIFY(sent.value(1, sent[0]) == sent[0] && !sent.contains("IP: 192.0.2.2"));
            QVERIFY(sent.contains(QString("IP: 192.0.2.%1").arg(sources)));
        }
        // Leaving while a server never answers waits no longer than the limit.
        LocalHttpServer silent;
        silent.script = { 0 };
        Rig leaving(Service::Ntfy, silent.url("/t"), {}, { 60s, 10ms, 40ms, 2 });
        leaving.handler.handleIntrusion(ip("192.0.2.1"), 23);
        bool left = false;
        leaving.pushes.delivery().finishWithin(100ms, [&] { left = true; });
        QTRY_VERIFY_WITH_TIMEOUT(left, 3000);
        Recorder out;
        PushDelivery delivery(out);
        delivery.configure({ Service::Webhook, "ftp://me:SECRET-2@127.0.0.1/?token=SECRET-2", "SECRET-2" });
        QCOMPARE(out.lines().join(""),
            "Push to webhook: \"ftp://127.0.0.1/\" is not an http or https address, nothing is sent");
    }

    // A hostile server costs a push no more than its deadline and a few kilobytes: the status is all
    // that is read of an answer, endless or trickled (a 2xx delivers, a 5xx is tried again), and a
    // try whose status does not come within the deadline ends. A redirect to another
    // origin (another port is one) is refused with one line, and the token never reaches it; one
    // within the origin is followed.
    void hostileServers()
    {
        using Body = LocalHttpServer::Body;
        LocalHttpServer elsewhere;
        const QString refused = "Push to %1 failed: the server redirects to " + elsewhere.url("")
            + ", another server; not followed, as the push and its token go only to the address set";
        // Service, answer body, script, redirect target ("/": the same server; "closed": nobody listens),
        // requests, delivered, lines.
        const std::tuple<Service, Body, QList<int>, QString, qsizetype, quint64, QStringList> cases[] {
            { Service::Webhook, Body::Endless, { 200 }, {}, 1, 1, {} },
            { Service::Ntfy, Body::Endless, { 500, 500 }, {}, 2, 0,
                { "Push to ntfy failed: server replied 500 Internal Server Error" } },
            { Service::Ntfy, Body::Trickle, { 200 }, {}, 1, 1, {} },
            { Service::Ntfy, Body::TrickleAll, { 200, 200 }, {}, 2, 0,
                { "Push to ntfy failed: no answer within 0.3 s" } },
            { Service::Ntfy, Body::Empty, { 301 }, elsewhere.url("/a"), 1, 0, { refused.arg("ntfy") } },
            { Service::Gotify, Body::Empty, { 308 }, elsewhere.url("/a"), 1, 0, { refused.arg("gotify") } },
            { Service::Ntfy, Body::Empty, { 307 }, "/moved", 2, 1, {} },
            // A refusal, which loopback may give at once, is a failure like any other.
            { Service::Ntfy, Body::Empty, {}, "closed", 0, 0, { "Push to ntfy failed: Connection refused" } },
        };
        for (const auto& [service, body, script, redirect, requests, delivered, lines] : cases) {
            LocalHttpServer server;
            server.body = body;
            server.script = script;
            server.redirectTo = redirect.startsWith('/') ? server.url(redirect) : redirect;
            Rig rig(service, server.url("/t"), "SECRET-3", { 300ms, 10ms, 40ms, 2 });
            if (redirect == "closed")
                server.close();
            rig.handler.handleIntrusion(ip("192.0.2.1"), 23);
            QTRY_COMPARE_WITH_TIMEOUT(rig.pushes.delivery().queued(), 0, 5000);
            QCOMPARE(server.requests.size(), requests);
            QCOMPARE(rig.pushes.delivery().deliveredCount(), delivered);
            QCOMPARE(rig.out.lines().filter("Push"), lines);
            QVERIFY(elsewhere.requests.isEmpty());
            QVERIFY(requests == 0
                || server.requests.last().contains(
                    service == Service::Gotify ? "X-Gotify-Key: SECRET-3" : "Authorization: Bearer SECRET-3"));
        }
    }
};

QTEST_MAIN(TestPush)
#include "tst_Push.moc"
