// The shell on Qt WebEngine: one frameless window with the app's page, served from the
// marivane://app origin, and the command router behind the page script's calls.
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QLoggingCategory>
#include <QPixmap>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlScheme>
#include <QWebEngineView>
#include <cstdio>
#include <iostream>
#include <memory>
#include <unistd.h>

#include "base/fatal_exit_status.h"
#include "build_settings.h"
#include "shell/engine_launch.h"
#include "shell/page_script.h"
#include "shell/shell_builder.h"
#include "shell/shell_texts.h"
#include "agent_page.h"
#include "window.h"
#include "app_origin.h"
#include "app_request_interceptor.h"
#include "scene_rendering.h"
#include "scheme.h"
#include "bridge_transport.h"
#include "ports.h"

namespace marivane::shell {
namespace {

void register_app_scheme() {
    QWebEngineUrlScheme scheme(kAppScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Secure: the page is a secure context. Not CORS-enabled: the engine would then let any
    // origin read the scheme's answers; the page's own same-origin requests need no CORS.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

// A fatal Qt error (no display, no platform plug-in) ends start-up with the agent's fatal status.
// Qt ends the process itself after this handler, so this failure alone cannot be returned up to
// the agent's start-up: it writes the same line here.
void on_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const QByteArray text = message.toLocal8Bit();
    if (type != QtFatalMsg) {
        std::fprintf(stderr, "%s\n", text.constData());
        return;
    }
    // One line, however many the toolkit's message has.
    const QByteArray line = message.simplified().toLocal8Bit();
    std::fprintf(stderr, "%.*s%s at %s:%d\n", static_cast<int>(kRunFailedPrefix.size()), kRunFailedPrefix.data(),
                 line.constData(), context.file ? context.file : __FILE__, context.file ? context.line : __LINE__);
    std::fflush(stderr);
    ::_exit(kFatalExitStatus);
}

std::optional<std::string> empty_setting() {
    if (*build_settings::kApiBaseUrl == '\0') return "MARIVANE_API_BASE_URL";
    if (*build_settings::kDashboardBaseUrl == '\0') return "MARIVANE_DASHBOARD_BASE_URL";
    return std::nullopt;
}

QIcon window_icon(const WindowIcon& icon) {
    QImage image(icon.rgba.data(), icon.width, icon.height, icon.width * 4, QImage::Format_RGBA8888);
    return QIcon(QPixmap::fromImage(image.copy()));
}

void configure_window(QWidget& window, const WindowConfig& config, const WindowIcon& icon) {
    Qt::WindowFlags flags = Qt::Window | Qt::WindowCloseButtonHint;
    if (!config.decorations) flags |= Qt::FramelessWindowHint;
    if (config.minimizable) flags |= Qt::WindowMinimizeButtonHint;
    if (config.maximizable) flags |= Qt::WindowMaximizeButtonHint;
    if (config.always_on_top) flags |= Qt::WindowStaysOnTopHint;
    window.setWindowFlags(flags);
    window.setWindowTitle(QString::fromStdString(config.title));
    window.setWindowIcon(window_icon(icon));
    if (config.resizable) {
        window.resize(config.width, config.height);
    } else {
        window.setFixedSize(config.width, config.height);
    }
}

}  // namespace

std::variant<int, StartupFailure> run_shell(ShellBuilder builder, AppContext context) {
    if (auto setting = empty_setting()) return StartupFailure{*setting + std::string(kEmptySettingSuffix), {}};
    if (context.assets == nullptr) return StartupFailure{"the application context has no assets", {}};
    const WindowConfig& config = context.main_window;
    if (!context.assets->lookup(config.start_page))
        return StartupFailure{"the start page " + config.start_page + " is not embedded", {}};

    register_app_scheme();
    qInstallMessageHandler(on_qt_message);
    // The engine's start-up report of its GL set-up is noise on standard error.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.debug=false"));
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    compose_window_in_software();
    std::vector<std::string> arguments = launch_arguments();
    if (arguments.empty()) arguments.emplace_back("marivane-agent");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(arguments.size());
    QApplication app(argc, argv.data());
    QApplication::setApplicationName(QString::fromStdString(context.product_name));
    QApplication::setApplicationVersion(QString::fromStdString(context.version));
    QApplication::setDesktopFileName(QString::fromStdString(context.identifier));

    // Off the record: the agent keeps nothing of its own on disk.
    QWebEngineProfile profile;
    XdgOpener opener;
    AppRequestInterceptor interceptor;
    // Destroyed in reverse order: the window, then the page, then its profile.
    auto page = std::make_unique<AgentPage>(&profile, opener);
    AgentView window;
    configure_window(window, config, context.default_icon);

    // Workers may outlive the shell (an update download at close): never freed.
    auto* tasks = new QtTaskRunner(app);
    QtWindowControls window_controls(window);
    const ShellPorts ports{window_controls, opener, *tasks};
    std::map<std::string, BuiltinHandler> updater;
    if (builder.has_updater()) updater = updater_commands(context.updater);
    CommandRouter router(context, kAppOrigin, builder, ports, std::move(updater));

    // Known to the host and to the page script's closure only, for this launch.
    const std::string bridge_key = new_bridge_key();
    AppSchemeHandler scheme_handler(*context.assets, router, config.label, bridge_key, &app);
    profile.installUrlSchemeHandler(kAppScheme, &scheme_handler);
    page->setUrlRequestInterceptor(&interceptor);

    QWebEngineScript script;
    script.setName(QStringLiteral("marivane-bridge"));
    script.setSourceCode(QString::fromStdString(page_script(xhr_transport_script(bridge_key))));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    profile.scripts()->insert(script);

    QObject::connect(page.get(), &QWebEnginePage::featurePermissionRequested,
                     [p = page.get()](const QUrl& origin, QWebEnginePage::Feature feature) {
                         // The page asks for a position at clock-in; nothing else is granted.
                         const bool grant = is_app_url(origin) && feature == QWebEnginePage::Geolocation;
                         p->setFeaturePermission(origin, feature,
                                                 grant ? QWebEnginePage::PermissionGrantedByUser
                                                       : QWebEnginePage::PermissionDeniedByUser);
                     });
    QObject::connect(page.get(), &QWebEnginePage::loadingChanged, [](const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) {
            std::cerr << kShellTag << " page loaded\n";
        } else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
            std::cerr << kShellTag << " the page failed to load: " << info.errorString().toStdString() << '\n';
        }
    });
    window.setPage(page.get());
    page->load(QUrl(QString(kAppOrigin) + QString::fromStdString(config.start_page)));

    if (config.visible) window.show();
    if (config.focused) {
        window.raise();
        window.activateWindow();
    }
    return QApplication::exec();
}

}  // namespace marivane::shell
