// Helpers shared by the writer's test programs: a locator that answers from
// a table and records what it was asked, rules built by hand, and files
// read back.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "builder/mapnik/map.h"
#include "builder/test_support.h"
#include "config/locator.h"
#include "mss/rule.h"

namespace quorbel::builder::mapnik::testing {

// Answers dir joined with the name (the name alone when dir is empty);
// names in missing are recorded and answered unchanged, as the real
// locator answers names it does not find.
class FakeLocator : public config::Locator {
 public:
  std::string dir;
  std::set<std::string> missing;
  mml::PostGIS configured;  // non-empty fields replace the project's
  std::vector<std::string> calls;

  std::string Font(const std::string& face) override { return answer("Font", face); }
  std::string Image(const std::string& name) override { return answer("Image", name); }
  std::vector<std::string> MissingFiles() const override {
    return {recorded_.begin(), recorded_.end()};
  }
  mml::PostGIS PostGIS(const mml::PostGIS& p) override {
    calls.push_back("PostGIS:" + p.Query);
    mml::PostGIS out = p;
    auto take = [](std::string& field, const std::string& conf) {
      if (!conf.empty()) field = conf;
    };
    take(out.Host, configured.Host);
    take(out.Port, configured.Port);
    take(out.Database, configured.Database);
    take(out.Username, configured.Username);
    take(out.Password, configured.Password);
    take(out.SRID, configured.SRID);
    return out;
  }
  std::string SQLite(const std::string& name) override { return answer("SQLite", name); }
  void SetBaseDir(const std::string&) override {}
  void SetOutDir(const std::string&) override {}
  std::string Shape(const std::string& name) override { return answer("Shape", name); }
  void UseRelPaths(bool) override {}

 private:
  std::string answer(const char* op, const std::string& name) {
    calls.push_back(std::string(op) + ":" + name);
    if (missing.count(name)) {
      recorded_.insert(name);
      return name;
    }
    return dir.empty() ? name : dir + "/" + name;
  }
  std::set<std::string> recorded_;
};

// One declaration: name, value and instance ("" for the default one).
struct Decl {
  std::string name;
  mss::Value value;
  std::string instance;
};

// Declaration numbers grow across every rule a test makes, as they do across
// the style sheets of one build.
inline int& nextDeclIndex() {
  static int index = 0;
  return index;
}

inline std::shared_ptr<mss::Properties> MakeProperties(const std::vector<Decl>& decls) {
  auto p = std::make_shared<mss::Properties>();
  for (const Decl& d : decls) {
    mss::position pos;
    pos.line = 1;
    pos.index = ++nextDeclIndex();
    p->setPos(mss::key{d.name, d.instance}, d.value, pos);
  }
  return p;
}

// A rule of the layer roads without attachment, filters or zoom limits,
// changed by the setters.
class RuleSpec {
 public:
  RuleSpec& layer(std::string v) {
    layer_ = std::move(v);
    return *this;
  }
  RuleSpec& attachment(std::string v) {
    attachment_ = std::move(v);
    return *this;
  }
  RuleSpec& filters(std::vector<mss::Filter> v) {
    filters_ = std::move(v);
    return *this;
  }
  RuleSpec& zoom(mss::ZoomRange v) {
    zoom_ = v;
    return *this;
  }
  RuleSpec& decls(std::vector<Decl> v) {
    decls_ = std::move(v);
    return *this;
  }

  mss::Rule make() const {
    mss::Rule r;
    r.Layer = layer_;
    r.Attachment = attachment_;
    r.Filters = filters_;
    r.Zoom = zoom_;
    r.Properties = MakeProperties(decls_);
    return r;
  }

 private:
  std::string layer_ = "roads";
  std::string attachment_;
  std::vector<mss::Filter> filters_;
  mss::ZoomRange zoom_ = mss::AllZoom;
  std::vector<Decl> decls_;
};

inline mss::Rule MakeRule(const RuleSpec& s) { return s.make(); }

// Levels lo to hi.
inline mss::ZoomRange Levels(int lo, int hi) {
  return mss::AllZoom.add(mss::GTE, static_cast<int8_t>(lo)).add(mss::LTE, static_cast<int8_t>(hi));
}

inline color::RGBA Rgba(double r, double g, double b, double a = 1) { return {r, g, b, a}; }

inline mml::Layer MakeLayer(std::string id, mml::Datasource ds = {},
                            std::string srs = "+init=epsg:3857") {
  mml::Layer l;
  l.ID = std::move(id);
  l.Classes = {""};
  l.SRS = std::move(srs);
  l.Datasource = std::move(ds);
  l.Type = mml::GeometryType::LineString;
  l.Active = true;
  return l;
}

inline mss::Filter MakeFilter(std::string field, mss::CompOp op, mss::Value v) {
  mss::Filter f;
  f.Field = std::move(field);
  f.CompOp = op;
  f.Value = std::move(v);
  return f;
}

// The lines of a document text between the first line holding from and the
// next line holding to, both excluded.
inline std::string LinesBetween(const std::string& doc, const std::string& from,
                                const std::string& to) {
  size_t a = doc.find(from);
  if (a == std::string::npos) return "<no " + from + ">";
  a = doc.find('\n', a);
  if (a == std::string::npos) return "";
  size_t b = doc.find(to, a);
  if (b == std::string::npos) return "<no " + to + ">";
  b = doc.rfind('\n', b);
  if (b <= a) return "";
  return doc.substr(a + 1, b - a - 1);
}

using builder::testing::ReadFile;

}  // namespace quorbel::builder::mapnik::testing
