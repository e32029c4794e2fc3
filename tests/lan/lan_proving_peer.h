#pragma once

#include "mod/sync/lan_proof.h"
#include "test_server.h"

#include <QString>

#include <memory>

// Makes a scripted peer prove the pairing of `token` as a server of this build does: /hello
// hands out a session to a device that proves the token, and every other reply carries the proof
// over the device's nonce, the session and the reply's bytes. The queued replies stay what the
// test scripted; only the proof is added. `captured`, when given, receives the last /hello reply
// as it went out (to be replayed later).
inline void proveAs(TestServer& peer, const QString& token, std::shared_ptr<ScriptedReply> captured = {})
{
    const QByteArray key = LanProof::key(token);
    peer.setReplyFilter([key, captured](const RecordedRequest& request, ScriptedReply& reply) {
        const QByteArray nonce = request.header("x-lan-nonce").value_or(QByteArray());
        if (request.path == QStringLiteral("/hello")) {
            const QByteArray auth = request.header("x-lan-auth").value_or(QByteArray());
            if (!LanProof::equal(auth, LanProof::helloAuth(key, nonce))) {
                reply = ScriptedReply::json(R"({"ok":false,"error":"未配对或配对已失效，请重新输入配对码"})", 401);
                return;
            }
            reply = ScriptedReply::json("{\"ok\":true,\"session\":\"" + LanProof::newNonce() + "\"}");
            reply.withHeader(LanProof::kProofHeader, LanProof::replyProof(key, nonce, QByteArray(), 200, LanProof::sha256Hex(reply.body)));
            if (captured) {
                *captured = reply;
            }
            return;
        }
        const QByteArray session = request.header("x-lan-session").value_or(QByteArray());
        reply.withHeader(LanProof::kProofHeader,
                         LanProof::replyProof(key, nonce, session, reply.status, LanProof::sha256Hex(reply.body)));
    });
}
