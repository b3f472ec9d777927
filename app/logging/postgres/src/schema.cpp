/*
 * Checks that vantor_history has exactly the expected columns and a unique key on (station, item,
 * time), and creates the table when it is absent. The catalog query returns no row for a missing
 * table, otherwise one row holding the column text and a key flag. After a create, the loop reads
 * the shape a second time, so a table made by another station is checked the same way.
 */
#include "schema.h"

#include "vantor/historian/schema.h"

namespace vantor::historian {

namespace {

// The first column lists each live column as "name type", joined by ", " in order; the second
// tells whether a plain unique index covers exactly station, item, time in that order.
constexpr const char* kShape =
    "SELECT (SELECT coalesce(string_agg(a.attname || ' ' || format_type(a.atttypid, a.atttypmod), ', '"
    "                         ORDER BY a.attnum), '')"
    "          FROM pg_attribute a WHERE a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped),"
    "       EXISTS (SELECT 1 FROM pg_index i WHERE i.indrelid = c.oid AND i.indisunique"
    "                 AND i.indexprs IS NULL AND i.indpred IS NULL"
    "                 AND (SELECT array_agg(a.attname::text ORDER BY k.n)"
    "                        FROM unnest(i.indkey::int2[]) WITH ORDINALITY k(num, n)"
    "                        JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum = k.num)"
    "                     = ARRAY['station', 'item', 'time'])"
    "  FROM pg_class c WHERE c.oid = to_regclass('vantor_history')";

// Must match format_type's spelling character for character, because it is compared with the text
// the shape query builds.
constexpr const char* kColumns =
    "station text, item text, time timestamp with time zone, value double precision, text text";

// IF NOT EXISTS lets a station that waited on the lock pass through once another has created the
// table.
constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS vantor_history ("
    " station text NOT NULL, item text NOT NULL, time timestamptz NOT NULL,"
    " value double precision, text text, PRIMARY KEY (station, item, time))";

}  // namespace

SchemaCheck ensureSchema(Connection& c, int timeoutMs, std::string& error) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    Outcome shape = c.exec(kShape, timeoutMs);
    if (!shape.ok) {
      error = shape.error;
      return SchemaCheck::Failed;
    }
    PGresult* r = shape.result.get();
    if (r && PQntuples(r) == 1) {
      const bool sameColumns = std::string(PQgetvalue(r, 0, 0)) == kColumns;
      const bool key = std::string(PQgetvalue(r, 0, 1)) == "t";
      if (sameColumns && key) return SchemaCheck::Ready;
      error = kShapeRefusedMessage;
      return SchemaCheck::Refused;
    }
    // If the table is still missing after a create, the loop ends and Failed is returned below.
    if (attempt == 1) break;
    // Missing: made in one transaction under a lock, so two stations that
    // start together do not both try.
    for (const char* sql : {"BEGIN", "SELECT pg_advisory_xact_lock(7316029)", kCreate, "COMMIT"}) {
      Outcome o = c.exec(sql, timeoutMs);
      if (!o.ok) {
        error = o.error;
        // The ROLLBACK ends the failed transaction on a connection that still answers; a broken
        // one has no session left to end.
        if (!o.broken) c.exec("ROLLBACK", timeoutMs);
        return o.broken ? SchemaCheck::Failed : SchemaCheck::Refused;
      }
    }
  }
  error = "vantor_history could not be created";
  return SchemaCheck::Failed;
}

}  // namespace vantor::historian
