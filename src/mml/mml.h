// Project files (.mml): the map's layers with their data sources and the
// style sheets that style them. Data sources are only described, never opened.
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/error.h"

namespace quorbel::mml {

enum class GeometryType { Point, Polygon, LineString, Unknown };
// "Point", "Polygon", "LineString", "Unknown".
const char* String(GeometryType t);
// Exactly "point", "polygon", "linestring"; anything else is Unknown.
GeometryType parseGeometryType(std::string_view text);

struct PostGIS {
  std::string Id, Host, Port, Database, Username, Password, Query, SRID, GeometryField, Extent;
  bool operator==(const PostGIS&) const = default;
};
struct Shapefile {
  std::string Id, Filename, SRID;
  bool operator==(const Shapefile&) const = default;
};
struct SQLite {
  std::string Id, Filename, SRID, Query, GeometryField, Extent;
  bool operator==(const SQLite&) const = default;
};
struct OGR {
  std::string Id, Filename, SRID, Layer, Extent;
  bool operator==(const OGR&) const = default;
};
struct GDAL {
  std::string Id, Filename, SRID, Extent, Band;
  bool operator==(const GDAL&) const = default;
};

// One datasource record, or none (monostate).
using Datasource = std::variant<std::monostate, PostGIS, Shapefile, SQLite, OGR, GDAL>;

struct Layer {
  std::string ID;
  std::vector<std::string> Classes;
  std::string SRS;
  mml::Datasource Datasource;
  GeometryType Type = GeometryType::Unknown;
  bool Active = false;
  std::string GroupBy;
  // The zoom levels the project limits the layer to ("properties" minzoom
  // and maxzoom, JSON numbers as written); absent when not given.
  std::optional<double> MinZoom, MaxZoom;
};

struct MML {
  std::string Name;
  std::vector<Layer> Layers;
  std::vector<std::string> Stylesheets;  // as written in the file
};

// Reads one JSON value from the stream; what follows it is not read.
base::Result<MML> Parse(std::istream& in);

}  // namespace quorbel::mml
