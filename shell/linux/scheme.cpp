#include "scheme.h"

#include <QBuffer>
#include <QPointer>
#include <QWebEngineUrlRequestJob>
#include <iostream>

#include "shell/shell_texts.h"
#include "app_origin.h"
#include "bridge_transport.h"

namespace marivane::shell {
namespace {

void reply_bytes(QWebEngineUrlRequestJob* job, const QByteArray& mime, QByteArray bytes) {
    // The engine reads the buffer on another thread; the job owns it.
    auto* buffer = new QBuffer(job);
    buffer->setData(std::move(bytes));
    buffer->open(QIODevice::ReadOnly);
    job->reply(mime, buffer);
}

// A byte-array value goes out as the bytes themselves: the page script reads the type and hands
// the page a Uint8Array, with no JSON text to write or parse.
void reply_ipc(QWebEngineUrlRequestJob* job, std::uint64_t id, const CommandReply& reply) {
    if (reply.ok && reply.bytes) {
        const auto& bytes = *reply.bytes;
        reply_bytes(job, kBinaryReplyType,
                    QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
        return;
    }
    reply_bytes(job, "application/json", QByteArray::fromStdString(encode_ipc_reply(id, reply)));
}

// The calling page's origin as the router compares it ("marivane://app").
std::string origin_of(const QUrl& initiator) {
    if (is_app_url(initiator)) return kAppOrigin;
    const QString text = initiator.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    return text.isEmpty() ? std::string("null") : text.toStdString();
}

}  // namespace

AppSchemeHandler::AppSchemeHandler(const AssetTable& assets, CommandRouter& router, std::string window_label,
                                   std::string bridge_key, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent),
      assets_(assets),
      router_(router),
      window_label_(std::move(window_label)),
      bridge_key_(std::move(bridge_key)) {}

void AppSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    if (!is_app_url(url)) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    if (url.path() == QLatin1String(kIpcPath)) {
        serve_call(job);
    } else if (job->requestMethod() == "GET") {
        serve_asset(job);
    } else {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
    }
}

void AppSchemeHandler::serve_asset(QWebEngineUrlRequestJob* job) {
    auto asset = assets_.lookup(job->requestUrl().path().toStdString());
    if (!asset) {
        // This engine version cannot send a status line; a failed load is its 404.
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    reply_bytes(job, QByteArray::fromStdString(asset->mime_type), QByteArray::fromStdString(asset->bytes));
}

void AppSchemeHandler::serve_call(QWebEngineUrlRequestJob* job) {
    const QMap<QByteArray, QByteArray> headers = job->requestHeaders();
    auto call = parse_ipc_call(bridge_call_text(headers));
    if (job->requestMethod() != kBridgeMethod || !carries_bridge_key(headers, bridge_key_)) {
        // Not the page script's call: nothing runs, and nothing of the request is logged.
        std::cerr << kBridgeRefusedText << '\n';
        if (!call.ok()) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        reply_ipc(job, call.value().id, {false, nlohmann::json(not_allowed_by_acl_text(call.value().cmd)).dump()});
        return;
    }
    QPointer<QWebEngineUrlRequestJob> guard(job);
    if (!call.ok()) {
        reply_ipc(job, 0, {false, nlohmann::json(call.error()).dump()});
        return;
    }
    const std::uint64_t id = call.value().id;
    auto replied = std::make_shared<bool>(false);
    // The reply may come now or later (the updater's worker); the page may be gone by then.
    ReplySink sink = [guard, id, replied](CommandReply reply) {
        if (*replied) return;
        *replied = true;
        if (guard) reply_ipc(guard.data(), id, reply);
    };
    router_.handle(CallSource{window_label_, origin_of(job->initiator())}, call.value(), sink);
}

}  // namespace marivane::shell
