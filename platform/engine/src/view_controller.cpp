#include "uiengine/view_controller.h"

#include "uiengine/engine.h"
#include "uiengine/view.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace uiengine {

Project Project::forDataFolder(const QString& dataFolder) {
  Project project;
  project.assetsPath = dataFolder + QStringLiteral("/engine_assets");
  project.icuDataPath = dataFolder + QStringLiteral("/icudtl.dat");
  project.appLibraryPath = dataFolder + QStringLiteral("/libapp.so");
  return project;
}

QString Project::resolve(const QString& relative) const {
  if (QDir::isAbsolutePath(relative)) return relative;
  const QString base = baseDir.isEmpty() ? QCoreApplication::applicationDirPath() : baseDir;
  return QDir(base).absoluteFilePath(relative);
}

ViewController::ViewController(int width, int height, const Project& project) : m_project(project) {
  // An absolute path only: the loader must not go looking for the app library elsewhere.
  const QString libraryPath = project.resolve(project.appLibraryPath);
  if (!QFileInfo(libraryPath).isFile()) {
    m_error = QStringLiteral("app library not found: %1").arg(libraryPath);
    return;
  }
  // Loaded once per process and never unloaded: every window runs the same code.
  QLibrary library(libraryPath);
  library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
  if (!library.load()) {
    m_error = library.errorString();
    return;
  }
  const QByteArray entryName = project.entrypoint.isEmpty() ? QByteArray(kDefaultEntrypoint) : project.entrypoint.toUtf8();
  auto entry = reinterpret_cast<UiAppEntryFn>(library.resolve(entryName.constData()));
  if (!entry) {
    m_error = QStringLiteral("app entry %1 not found in %2").arg(QString::fromUtf8(entryName), libraryPath);
    return;
  }

  m_engine = std::make_unique<Engine>();
  m_view = new EngineView(*m_engine);
  m_view->resize(width, height);

  // The entry runs on the engine's queue with its own copy of the arguments.
  auto arguments = std::make_shared<std::vector<std::string>>(project.entrypointArguments);
  Engine* engine = m_engine.get();
  m_engine->postTask([engine, entry, arguments] {
    std::vector<const char*> argv;
    argv.reserve(arguments->size());
    for (const auto& a : *arguments) argv.push_back(a.c_str());
    entry(engine, int(argv.size()), argv.data());
  });
}

ViewController::~ViewController() {
  // The app's widgets go before the app's objects they show.
  delete m_view;
  m_engine.reset();
}

} // namespace uiengine
