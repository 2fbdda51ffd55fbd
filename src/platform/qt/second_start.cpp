#include "platform/qt/second_start.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <utility>

#include "platform/paths.h"
#include "platform/system.h"

namespace marrowick::platform {

namespace {

// What the first launcher answers once it has been asked.
constexpr char coming[] = "coming\n";

}  // namespace

QString second_start_channel(const std::filesystem::path& home) {
    // A hash: a home's path may be longer than a socket's name can be, and
    // hold any character.
    const std::string who = login_name() + '\n' + utf8(home);
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromStdString(who), QCryptographicHash::Sha256);
    return "marrowick-" + QString::fromLatin1(hash.toHex().left(32));
}

bool listen_for_second_starts(QObject* owner, const QString& channel,
                              std::function<void()> come_forward) {
    auto* server = new QLocalServer(owner);
    // Only this user's programs may call. With this option Qt also makes the
    // channel beside its name and then moves it there, over what a launcher
    // killed outright left behind.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(channel)) {
        delete server;
        return false;
    }
    QObject::connect(server, &QLocalServer::newConnection, server,
                     [server, come_forward = std::move(come_forward)] {
                         while (QLocalSocket* socket = server->nextPendingConnection()) {
                             QObject::connect(socket, &QLocalSocket::disconnected, socket,
                                              &QObject::deleteLater);
                             socket->write(coming);
                             socket->flush();
                             socket->disconnectFromServer();
                             come_forward();
                         }
                     });
    return true;
}

bool ask_first_to_come_forward(const QString& channel) {
    // The program the player just started may hand the foreground on; the
    // first launcher could not take it otherwise.
    let_others_take_the_foreground();
    QLocalSocket socket;
    socket.connectToServer(channel);
    if (!socket.waitForConnected(2000)) return false;
    QByteArray answer;
    while (answer.size() < static_cast<int>(sizeof coming) - 1 && socket.waitForReadyRead(5000))
        answer += socket.readAll();
    return answer.startsWith(coming);
}

}  // namespace marrowick::platform
