// quorbel: converts one project and its style sheets into a Mapnik XML
// style or a MapServer mapfile, then reports the files it did not find.
#include <gperftools/profiler.h>
#ifdef QUORBEL_TCMALLOC
#include <gperftools/malloc_extension_c.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/fd_stream.h"
#include "base/file.h"
#include "base/log.h"
#include "base/options.h"
#include "base/path.h"
#include "builder/builder.h"
#include "builder/mapnik/map.h"
#include "builder/mapserver/map.h"
#include "config/config.h"
#include "version.h"

namespace {

using namespace quorbel;

// Ends the program with status 1 after one log line. std::exit does not unwind main, so
// destructors of its local objects do not run.
[[noreturn]] void fatal(const std::string& message) {
  base::Log(message);
  std::exit(1);
}

// The initial values double as the defaults, since parsing writes only through the pointers
// registered in parseFlags.
struct Flags {
  std::string mml;
  std::vector<std::string> mss;
  std::string config;
  std::string sqliteDir;
  std::string shapeDir;
  std::string imageDir;
  std::string fontDir;
  bool dumpRules = false;
  std::string builder = "mapnik2";
  std::string out;
  bool relPaths = false;
  bool version = false;
  std::string cpuProfile;
  bool msNoMapBlock = false;
};

void parseFlags(int argc, char** argv, Flags& f) {
  base::Options o(argc > 0 ? argv[0] : "quorbel");
  o.String("mml", &f.mml, "mml file");
  o.List("mss", &f.mss, "mss file");
  o.String("config", &f.config, "config");
  o.String("sqlite-dir", &f.sqliteDir, "sqlite directory");
  o.String("shape-dir", &f.shapeDir, "shapefile directory");
  o.String("image-dir", &f.imageDir, "image/marker directory");
  o.String("font-dir", &f.fontDir, "fonts directory");
  o.Bool("dumprules", &f.dumpRules, "print calculated rules to stderr");
  o.String("builder", &f.builder, "builder type {mapnik2,mapnik3,mapserver}");
  o.String("out", &f.out, "out file");
  o.Bool("relpaths", &f.relPaths, "use relative paths in output style");
  o.Bool("version", &f.version, "print version and exit");
  o.String("cpuprofile", &f.cpuProfile, "write cpu profile to file");
  o.Bool("ms-no-map-block", &f.msNoMapBlock,
         "hide MAP block, only output layers/symbols for INCLUDE");
  switch (o.Parse(argc, argv)) {
    case base::Options::Outcome::kOk:
      return;
    case base::Options::Outcome::kError:
      std::cerr << o.error() << "\n";
      // An error prints its own line first and then the same usage text as a help request. Both
      // exit with 2, which keeps them apart from the 1 of fatal.
      [[fallthrough]];
    case base::Options::Outcome::kHelp:
      std::cerr << o.Usage();
      std::exit(2);
  }
}

// Returns an empty string when getcwd fails, which includes a path that does not fit into 4096
// bytes with its terminator.
std::string workingDir() {
  std::string buf(4096, '\0');
  if (!getcwd(buf.data(), buf.size())) return "";
  // Cuts the buffer at the terminator; otherwise the string would keep its 4096 characters, most
  // of them zero bytes.
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return buf;
}

int run(int argc, char** argv) {
#ifdef QUORBEL_TCMALLOC
  // The cascade threads free most of what they allocate before they end;
  // tcmalloc's default of 32 MiB of thread caches would mostly hold memory
  // that the writer could use again.
  MallocExtension_SetNumericProperty("tcmalloc.max_total_thread_cache_bytes", 2 << 20);
#endif
  Flags f;
  parseFlags(argc, argv, f);

  bool profiling = false;
  if (!f.cpuProfile.empty()) {
    // Create the file ourselves so that a bad path is reported like every
    // other failure; the profiler then writes into it.
    FILE* probe = std::fopen(f.cpuProfile.c_str(), "w");
    if (!probe) fatal(base::Error::OS("open", f.cpuProfile, errno).text());
    std::fclose(probe);
    profiling = ProfilerStart(f.cpuProfile.c_str()) != 0;
  }

  if (f.version) {
    std::cout << Version << "\n";
    return 0;
  }

  config::Quorbel conf;
  if (!f.config.empty()) {
    if (auto err = conf.Load(f.config)) fatal(err->text());
  }
  if (!f.sqliteDir.empty()) conf.Datasources.SQLiteDirs = {f.sqliteDir};
  if (!f.fontDir.empty()) conf.Mapnik.FontDirs = {f.fontDir};
  if (!f.shapeDir.empty()) conf.Datasources.ShapefileDirs = {f.shapeDir};
  if (!f.imageDir.empty()) conf.Datasources.ImageDirs = {f.imageDir};

  std::shared_ptr<config::Locator> locator = conf.Locator();
  if (!f.mml.empty()) locator->SetBaseDir(base::Dir(f.mml));
  if (!f.out.empty()) {
    locator->SetOutDir(base::Dir(f.out));
  } else if (!f.mml.empty()) {
    locator->SetOutDir(base::Dir(f.mml));
  } else {
    locator->SetOutDir(workingDir());
  }
  if (f.relPaths) locator->UseRelPaths(true);

  std::unique_ptr<builder::MapWriter> writer;
  if (f.builder == "mapnik2" || f.builder == "mapnik3") {
    auto m = builder::mapnik::Map::New(locator);
    m->SetMapnik2(f.builder == "mapnik2");
    m->SetKeepStyleRecords(false);
    writer = std::move(m);
  } else if (f.builder == "mapserver") {
    auto m = builder::mapserver::New(locator);
    m->SetNoMapBlock(f.msNoMapBlock);
    writer = std::move(m);
  } else {
    fatal("unknown -builder " + f.builder);
  }

  builder::Builder b(*writer);
  if (conf.MaxLayerRules > 0) b.SetMaxLayerRules(static_cast<size_t>(conf.MaxLayerRules));
  b.SetMML(f.mml);
  for (const auto& mss : f.mss) b.AddMSS(mss);
  if (f.dumpRules) b.SetDumpRulesDest(&std::cerr);
  if (auto err = b.Build()) fatal("error building map: " + err->text());

  if (f.out.empty() || f.out == "-") {
    base::FdStream out(STDOUT_FILENO, "stdout");
    auto err = writer->Write(out);
    out.flush();
    // The system's reason says more than the writer's.
    if (out.error()) err = out.error();
    if (err) fatal("error writing map to stdout: " + err->text());
  } else {
    if (auto err = writer->WriteFiles(f.out)) fatal("error writing map: " + err->text());
  }

  std::vector<std::string> missing = locator->MissingFiles();
  for (std::string& name : missing) name.insert(0, "File not found: ");
  base::LogAll(missing);

  if (profiling) ProfilerStop();
#ifndef __SANITIZE_ADDRESS__
  // The process ends here, and the system takes the writer's memory back at
  // once, where freeing its hundred thousand records one by one would take
  // milliseconds. Builds with the leak checker free it.
  (void)writer.release();
#endif
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  base::HandleOutputSignals();
  // Every way out is one log line: what the run held is freed while the
  // exception unwinds, so the line can still be made.
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    fatal("out of memory");
  } catch (const std::exception& e) {
    fatal(std::string("unexpected error: ") + e.what());
  }
}
