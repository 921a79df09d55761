#include "AlarmSettings.h"
#include "EventOutputs.h"
#include "IntruderAlert.h"
#include "IntrusionHandler.h"
#include "LocalHttpServer.h"
#include "MonitorRig.h"
#include "PosixSystemLog.h"
#include "PushNotifications.h"
#include "StatusLines.h"

#include <QSysInfo>
#include <QTemporaryDir>

#include <sys/resource.h>

using namespace std::chrono_literals;

namespace {
PushSettings push(const char* service, const QString& url, const QString& token = {})
{
    return { service, url, token };
}

// The intrusion handling as the program wires it, its records in a JSON log, its pushes to a server
// on loopback.
struct Rig final : IntruderAlert
{
    explicit Rig(const PushSettings& settings, PushTiming timing = {})
        : pushes(status, timing)
    {
        events.configure({ true, 10, 5, false, {}, "tcp" }, folder.path() + '/');
        handler.addObserver(&pushes);
        pushes.configure(settings);
    }
    void raiseIntruderAlert(const IntruderRecord&) override { }
    QList<QByteArray> logLines()
    {
        events.flush();
        QFile log(folder.filePath("events.jsonl"));
        return log.open(QIODevice::ReadOnly) ? log.readAll().split('\n') : QList<QByteArray>();
    }

    QTemporaryDir folder;
    StatusLines status;
    PosixSystemLog systemLog;
    EventOutputs events { status, systemLog };
    IntrusionHandler handler { status, *this, events };
    PushNotifications pushes;
};
} // namespace

// Pushes to the user's phone: the request of each service, one per incident, and a service that
// fails or never answers.
class TestPush : public QObject
{
    Q_OBJECT

private slots:
    // The first connection of an incident and its end, as each service gets them.
    void requestsOfEachService()
    {
        const QString host = QSysInfo::machineHostName();
        const QString first = "IP: 192.0.2.7 Port: 23\nHost: " + host;
        // Service, path, token, the first request's headers (Title, Priority, Authorization, X-Gotify-Key,
        // Content-Type), its body ("log": the intrusion's line in events.jsonl).
        const std::tuple<const char*, const char*, const char*, QString, QByteArray> cases[] {
            { "ntfy", "/alerts", "", "Intruder Detected|4|||text/plain; charset=utf-8", first.toUtf8() },
            { "ntfy", "/alerts", "tk_1", "Intruder Detected|4|Bearer tk_1||text/plain; charset=utf-8",
                first.toUtf8() },
            { "gotify", "/gotify/", "AbC.9", "|||AbC.9|application/json",
                "{\"message\":\"" + QString(first).replace('\n', "\\n").toUtf8()
                    + "\",\"priority\":8,\"title\":\"Intruder Detected\"}" },
            { "webhook", "/hook", "", "||||application/json", "log" },
        };
        for (const auto& [service, path, token, headers, body] : cases) {
            LocalHttpServer server;
            Rig rig(push(service, server.url(path), token));
            for (int port : { 23, 80, 23 })
                rig.handler.handleIntrusion("192.0.2.7", port, 40000);
            rig.handler.endIncidents();
            QTRY_COMPARE(server.requests.size(), 2u);
            const auto& [request, ended] = std::pair(server.requests[0], server.requests[1]);
            QStringList got;
            for (const char* name : { "title", "priority", "authorization", "x-gotify-key", "content-type" })
                got << request.headers.value(name);
            QCOMPARE(request.method + ' ' + request.path,
                "POST " + QByteArray(path) + (QByteArray(service) == "gotify" ? "message" : ""));
            QCOMPARE(got.join('|'), headers);
            const QList<QByteArray> log = rig.logLines();
            QCOMPARE(request.body, body == "log" ? log[0] + '\n' : body);
            if (body == "log") // the incident's end, as its record
                QCOMPARE(ended.body, log[3] + '\n');
            else if (QByteArray(service) == "ntfy")
                QVERIFY2(ended.body.startsWith("IP: 192.0.2.7\n3 connections to 2 ports: 23, 80\nFrom ")
                        && ended.headers["title"] == "Incident Ended" && ended.headers["priority"] == "3",
                    ended.body);
            QVERIFY(rig.status.lines.filter("Push").isEmpty());
        }
    }

    // A thousand connections of a scan through the real listeners: every one recorded, one push, then
    // the summary when the incident ends.
    void onePushPerIncidentUnderAScan()
    {
        LocalHttpServer server;
        const std::vector<int> ports = Loopback::freePorts(4);
        MonitorRig rig({ QString::number(ports[0]), QString::number(ports[1]), QString::number(ports[2]),
            QString::number(ports[3]) });
        StatusLines status;
        PushNotifications pushes(status);
        pushes.configure(push("ntfy", server.url("/scan")));
        rig.monitoring.intrusions().addObserver(&pushes);
        rig.monitoring.toggleMonitoring();
        rlimit limit {};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 4096);
        ::setrlimit(RLIMIT_NOFILE, &limit);
        Loopback::Clients clients(1000);
        for (std::size_t i = 0; i < clients.size(); ++i)
            Loopback::startConnect(clients[i] = Loopback::newClient(), ports[i % 4]);
        QTRY_COMPARE_WITH_TIMEOUT(rig.monitoring.intrusions().intrusionCount(), 1000u, 20000);
        QTest::qWait(200);
        QCOMPARE(server.requests.size(), 1u);
        rig.monitoring.intrusions().endIncidents();
        QTRY_COMPARE(server.requests.size(), 2u);
        QVERIFY2(server.requests[1].body.startsWith("IP: 127.0.0.1\n1000 connections to 4 ports: "),
            server.requests[1].body);
        QVERIFY(status.lines.isEmpty());
    }

    // A server error is tried again and delivered once; a refusal is final; a server that never answers
    // costs each push its tries and the queue moves on, dropping the oldest beyond its bound. Each failing
    // service gets one status line, and the token is in none of them.
    void failingServices()
    {
        const PushTiming quick { 100ms, 10ms, 40ms, 2 };
        // Script, intrusions (one source each), requests the server sees, pushes delivered, status lines.
        const std::tuple<QList<int>, int, std::size_t, quint64, QStringList> cases[] {
            { { 500, 200 }, 1, 2, 1, { "Push to ntfy failed: server replied 500 Internal Server Error" } },
            { { 401 }, 1, 1, 0, { "Push to ntfy failed: server replied 401 Unauthorized" } },
            { QList<int>(80, 0), 40, 64, 0,
                { "Push to ntfy failed: no answer within 0.1 s", "Push: 8 notifications dropped" } },
        };
        for (const auto& [script, sources, requests, delivered, lines] : cases) {
            LocalHttpServer server;
            server.script = script;
            Rig rig(push("ntfy", server.url("/t?auth=SECRET-1"), "SECRET-1"), quick);
            for (int i = 0; i < sources; ++i)
                rig.handler.handleIntrusion(QString("192.0.2.%1").arg(i + 1), 23);
            QVERIFY(rig.pushes.delivery().queued() <= PushDelivery::QueueLimit);
            QTRY_COMPARE_WITH_TIMEOUT(rig.pushes.delivery().queued(), 0, 15000);
            QCOMPARE(rig.handler.intrusionCount(), quint64(sources));
            QCOMPARE(server.requests.size(), requests);
            QCOMPARE(rig.pushes.delivery().deliveredCount(), delivered);
            QCOMPARE(rig.status.lines.filter("Push"), lines);
            // A retry sends the same push again; the newest sources stay queued, the oldest waiting ones
            // went.
            QCOMPARE(
                server.requests[std::min<std::size_t>(1, requests - 1)].body, server.requests.front().body);
            QByteArrayList bodies;
            for (const auto& request : server.requests)
                bodies << request.body.left(request.body.indexOf(" Port"));
            QVERIFY(bodies.contains("IP: 192.0.2." + QByteArray::number(sources))
                && !bodies.contains("IP: 192.0.2.2"));
        }
        // Nothing listens: Qt's own words, without the URL's secrets.
        StatusLines status;
        PushDelivery delivery(status, quick);
        delivery.configure(push("gotify", "http://user:SECRET-2@127.0.0.1:1/?token=SECRET-2", "SECRET-2"));
        delivery.send({});
        QTRY_COMPARE(delivery.queued(), 0);
        QCOMPARE(status.lines, QStringList("Push to gotify failed: Connection refused"));
        delivery.configure(push("webhook", "ftp://127.0.0.1/"));
        QCOMPARE(status.lines.last(),
            "Push to webhook: \"ftp://127.0.0.1/\" is not an http or https address, nothing is sent");
    }
};

QTEST_MAIN(TestPush)
#include "tst_Push.moc"
