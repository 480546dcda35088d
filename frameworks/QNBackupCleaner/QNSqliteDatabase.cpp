#include "frameworks/QNBackupCleaner/QNSqliteDatabase.h"

#include <QRegularExpression>
#include <QSet>

#include <sqlite3.h>

#include <utility>

// What the progress handler of a connection answers to. Shared with its
// statements, which may outlive the connection object.
struct QNSqliteDatabase::Statement::Guard {
    const std::atomic<bool>* cancel = nullptr;
    std::function<bool()> check;
    qint64 budget = 0;
    qint64 used = 0;   // by the running step
    qint64 limit = 0;  // what the running step may use
    int calls = 0;
    bool interrupted = false;
};

namespace {

// Steps between two calls of the progress handler, and calls between two
// interrupt checks (which may look at files).
constexpr int kStepsPerCall = 1000;
constexpr int kCallsPerCheck = 100;

// About a minute of work for one statement: far more than any query of a real
// device store takes, finite for one that never ends.
std::atomic<qint64> defaultBudget{qint64(10'000'000'000)};

int onProgress(void* context)
{
    auto* guard = static_cast<QNSqliteDatabase::Statement::Guard*>(context);
    guard->used += kStepsPerCall;
    const bool stop = (guard->cancel && guard->cancel->load(std::memory_order_relaxed)) || guard->used > guard->limit ||
                      (guard->check && ++guard->calls % kCallsPerCheck == 0 && guard->check());
    if (stop)
        guard->interrupted = true;
    return stop ? 1 : 0;
}

}  // namespace

QNSqliteDatabase::Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), failed_(other.failed_), guard_(std::move(other.guard_)),
      spent_(other.spent_) {}

QNSqliteDatabase::Statement& QNSqliteDatabase::Statement::operator=(Statement&& other) noexcept
{
    if (this != &other) {
        if (stmt_)
            sqlite3_finalize(stmt_);
        stmt_ = std::exchange(other.stmt_, nullptr);
        failed_ = other.failed_;
        guard_ = std::move(other.guard_);
        spent_ = other.spent_;
    }
    return *this;
}

QNSqliteDatabase::Statement::~Statement()
{
    if (stmt_)
        sqlite3_finalize(stmt_);
}

// A bind error, such as an index out of range, is kept in failed_ rather than returned, so calls
// can be chained and the error shows up at step().
QNSqliteDatabase::Statement& QNSqliteDatabase::Statement::bind(int index, qint64 value)
{
    if (stmt_ && sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK)
        failed_ = true;
    return *this;
}

QNSqliteDatabase::Statement& QNSqliteDatabase::Statement::bind(int index, const QString& value)
{
    if (!stmt_)
        return *this;
    // A null QString becomes SQL NULL, while an empty but non-null one is bound as empty text.
    if (value.isNull())
        return bindNull(index);
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is gone when this
    // method returns.
    if (sqlite3_bind_text64(stmt_, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                            SQLITE_UTF8) != SQLITE_OK)
        failed_ = true;
    return *this;
}

QNSqliteDatabase::Statement& QNSqliteDatabase::Statement::bind(int index, const QByteArray& value)
{
    if (stmt_ && sqlite3_bind_blob64(stmt_, index, value.constData(), sqlite3_uint64(value.size()),
                                     SQLITE_TRANSIENT) != SQLITE_OK)
        failed_ = true;
    return *this;
}

QNSqliteDatabase::Statement& QNSqliteDatabase::Statement::bindNull(int index)
{
    if (stmt_ && sqlite3_bind_null(stmt_, index) != SQLITE_OK)
        failed_ = true;
    return *this;
}

QNSqliteDatabase::Statement& QNSqliteDatabase::Statement::bindReal(int index, double value)
{
    if (stmt_ && sqlite3_bind_double(stmt_, index, value) != SQLITE_OK)
        failed_ = true;
    return *this;
}

bool QNSqliteDatabase::Statement::step()
{
    if (!stmt_ || failed_)
        return false;
    if (guard_) {
        if (guard_->cancel && guard_->cancel->load()) {
            guard_->interrupted = true;
            failed_ = true;
            return false;
        }
        guard_->used = 0;
        guard_->limit = guard_->budget - spent_;
        guard_->interrupted = false;
    }
    const int rc = sqlite3_step(stmt_);
    if (guard_)
        spent_ += guard_->used;
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        failed_ = true;
    return false;
}

bool QNSqliteDatabase::Statement::run()
{
    while (step()) {
    }
    // An invalid statement has failed_ false, so the handle is tested as well.
    return stmt_ && !failed_;
}

void QNSqliteDatabase::Statement::reset()
{
    if (!stmt_)
        return;
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    failed_ = false;
    spent_ = 0;
}

int QNSqliteDatabase::Statement::columnCount() const
{
    return stmt_ ? sqlite3_column_count(stmt_) : 0;
}

bool QNSqliteDatabase::Statement::isNull(int column) const
{
    return !stmt_ || sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

// Column readers count from 0 and are meaningful only after step() returned true. SQL NULL reads
// as 0, so use isNull() where the two differ.
qint64 QNSqliteDatabase::Statement::int64(int column) const
{
    return stmt_ ? sqlite3_column_int64(stmt_, column) : 0;
}

double QNSqliteDatabase::Statement::real(int column) const
{
    return stmt_ ? sqlite3_column_double(stmt_, column) : 0.0;
}

QString QNSqliteDatabase::Statement::text(int column) const
{
    if (isNull(column))
        return {};
    // The text call comes before the byte count, since it may convert the value and so change its
    // size. Passing the size keeps text after an embedded NUL.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    // The fallback is empty but not null, so a null QString keeps meaning SQL NULL.
    return bytes ? QString::fromUtf8(bytes, size) : QString(QLatin1String(""));
}

std::optional<QString> QNSqliteDatabase::Statement::exactText(int column) const
{
    if (isNull(column))
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    const QByteArray raw = bytes ? QByteArray(bytes, size) : QByteArray();
    QString decoded = QString::fromUtf8(raw);
    if (decoded.toUtf8() != raw)
        return std::nullopt;
    return decoded;
}

QByteArray QNSqliteDatabase::Statement::blob(int column) const
{
    if (isNull(column))
        return {};
    const void* bytes = sqlite3_column_blob(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    // SQLite gives a null pointer for a zero-length blob, which becomes an empty array.
    return bytes ? QByteArray(static_cast<const char*>(bytes), size) : QByteArray();
}

QVariant QNSqliteDatabase::Statement::value(int column) const
{
    if (!stmt_)
        return {};
    // Goes by the type of this row's value, not by the column's declared type, so one column can
    // give different QVariant types. NULL gives an invalid QVariant.
    switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER: return QVariant(int64(column));
    case SQLITE_FLOAT: return QVariant(real(column));
    case SQLITE_TEXT: return QVariant(text(column));
    case SQLITE_BLOB: return QVariant(blob(column));
    default: return {};
    }
}

QNSqliteDatabase::~QNSqliteDatabase()
{
    close();
}

bool QNSqliteDatabase::openWithFlags(const QString& path, int flags, const std::atomic<bool>* cancel)
{
    close();
    const QByteArray file = path.toUtf8();
    if (file.isEmpty() || file.contains('\0'))
        return false;
    // No URI names: a file name is only ever a file name.
    if (sqlite3_open_v2(file.constData(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        close();
        return false;
    }
    sqlite3_extended_result_codes(db_, 1);
    // Untrusted schema: views and triggers may call only innocuous functions,
    // the schema cannot be corrupted by writes, and nothing may be attached.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_busy_timeout(db_, 2000);
    guard_ = std::make_shared<Statement::Guard>();
    guard_->budget = defaultBudget.load();
    sqlite3_progress_handler(db_, kStepsPerCall, onProgress, guard_.get());
    // A file that is no database fails here, not in the first search.
    auto probe = prepare(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    if (!probe.step()) {
        close();
        return false;
    }
    // From here on: a connection opened while a stop is pending still opens.
    guard_->cancel = cancel;
    return true;
}

bool QNSqliteDatabase::open(const QString& path, Mode mode, const std::atomic<bool>* cancel)
{
    const int flags = mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    return openWithFlags(path, flags, cancel);
}

bool QNSqliteDatabase::create(const QString& path)
{
    return openWithFlags(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
}

void QNSqliteDatabase::setInterruptCheck(std::function<bool()> check)
{
    if (guard_)
        guard_->check = std::move(check);
}

bool QNSqliteDatabase::wasInterrupted() const
{
    return guard_ && guard_->interrupted;
}

void QNSqliteDatabase::setDefaultWorkBudget(qint64 steps)
{
    defaultBudget.store(steps);
}

qint64 QNSqliteDatabase::defaultWorkBudget()
{
    return defaultBudget.load();
}

void QNSqliteDatabase::close()
{
    if (db_) {
        sqlite3_progress_handler(db_, 0, nullptr, nullptr);
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    guard_.reset();
}

QNSqliteDatabase::Statement QNSqliteDatabase::prepare(const QString& sql)
{
    if (!db_)
        return Statement();
    sqlite3_stmt* stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v2(db_, utf8.constData(), int(utf8.size()), &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return Statement();
    }
    return Statement(stmt, guard_);
}

bool QNSqliteDatabase::exec(const QString& sql)
{
    if (!db_)
        return false;
    if (guard_) {
        if (guard_->cancel && guard_->cancel->load())
            return false;
        guard_->used = 0;
        guard_->limit = guard_->budget;
        guard_->interrupted = false;
    }
    return sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool QNSqliteDatabase::tableExists(const QString& table)
{
    // The comparison is case-sensitive, unlike SQLite's own name lookup, so pass the name as the
    // schema spells it.
    auto st = prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type IN ('table','view') AND name = ?1"));
    st.bind(1, table);
    return st.step();
}

bool QNSqliteDatabase::columnExists(const QString& table, const QString& column)
{
    auto st = prepare(QStringLiteral("SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2"));
    st.bind(1, table).bind(2, column);
    return st.step();
}

namespace {

void noOpFunction(sqlite3_context* context, int, sqlite3_value**)
{
    sqlite3_result_null(context);
}

bool isIdentifierStart(QChar c)
{
    // Code units above 0x7f count as letters, as in SQLite's tokenizer.
    return c.isLetter() || c == QLatin1Char('_') || c.unicode() > 0x7f;
}

bool isIdentifierPart(QChar c)
{
    return isIdentifierStart(c) || c.isDigit() || c == QLatin1Char('$');
}

// Names written as "name(" in SQL text, outside literals and comments, that
// are not preceded by "." or INTO (a table's column list).
QStringList calledNames(const QString& sql)
{
    // A single pass that remembers the previous token. In "INSERT INTO log(a) SELECT foo(1),
    // x.bar(2)" log is dropped because INTO precedes it and bar because of the dot, leaving foo.
    // Keywords such as VALUES are returned too; triggerFunctions() filters them.
    QStringList names;
    QString previous;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('\'')) {
            for (++i; i < n; ++i) {
                if (sql.at(i) == QLatin1Char('\'')) {
                    // A doubled quote is an escaped one, so 'it''s' is skipped as one literal. An
                    // unclosed literal runs to the end of the text.
                    if (i + 1 < n && sql.at(i + 1) == QLatin1Char('\''))
                        ++i;
                    else
                        break;
                }
            }
            ++i;
            previous = QStringLiteral("'");
            continue;
        }
        if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
            while (i < n && sql.at(i) != QLatin1Char('\n'))
                ++i;
            // Comments leave previous alone, so INTO still counts when one stands between it and
            // the table name.
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*')) {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
            continue;
        }
        QString word;
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('[')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            qsizetype j = i + 1;
            for (; j < n; ++j) {
                if (sql.at(j) == close) {
                    // A doubled closing quote stands for one: "a""b" gives a"b. Square brackets
                    // have no such escape.
                    if (close != QLatin1Char(']') && j + 1 < n && sql.at(j + 1) == close) {
                        word += close;
                        ++j;
                        continue;
                    }
                    break;
                }
                word += sql.at(j);
            }
            i = j + 1;
        } else if (isIdentifierStart(c)) {
            qsizetype j = i;
            while (j < n && isIdentifierPart(sql.at(j)))
                ++j;
            word = sql.mid(i, j - i);
            i = j;
        } else {
            if (!c.isSpace())
                previous = QString(c);
            ++i;
            continue;
        }
        qsizetype k = i;
        // SQL allows spaces between a function's name and its parenthesis.
        while (k < n && sql.at(k).isSpace())
            ++k;
        if (k < n && sql.at(k) == QLatin1Char('(') && previous != QLatin1String(".") &&
            previous.compare(QLatin1String("INTO"), Qt::CaseInsensitive) != 0)
            names.append(word);
        previous = word;
    }
    return names;
}

}  // namespace

bool QNSqliteDatabase::registerNoOpFunction(const QString& name, int argumentCount)
{
    if (!db_)
        return false;
    // Innocuous, so triggers may call it with trusted_schema off.
    return sqlite3_create_function_v2(db_, name.toUtf8().constData(), argumentCount,
                                      SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                      noOpFunction, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Takes the names calledNames() finds in the trigger SQL and drops repeats, schema objects, names
// that are not plain ASCII, keywords and functions SQLite already lists. At most 64 remain,
// spelled as first met.
QStringList QNSqliteDatabase::triggerFunctions()
{
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$]{0,127}$"));
    QSet<QString> schemaNames;
    {
        // Table names can precede a parenthesis as well, so names in the schema are not taken for
        // functions.
        auto st = prepare(QStringLiteral("SELECT lower(name) FROM sqlite_master"));
        while (st.step())
            schemaNames.insert(st.text(0));
    }
    auto known = prepare(QStringLiteral("SELECT 1 FROM pragma_function_list WHERE name = lower(?1)"));
    QStringList result;
    QSet<QString> seen;
    auto triggers = prepare(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND sql IS NOT NULL"));
    while (triggers.step()) {
        for (const QString& name : calledNames(triggers.text(0))) {
            const QString lower = name.toLower();
            if (seen.contains(lower) || schemaNames.contains(lower) || !plainName.match(name).hasMatch())
                continue;
            // Recorded before the remaining checks, so a name is tested once in whatever case it
            // recurs.
            seen.insert(lower);
            const QByteArray utf8 = name.toUtf8();
            if (sqlite3_keyword_check(utf8.constData(), int(utf8.size())))
                continue;
            // SQLite refuses to bind to a statement that has been stepped and not reset.
            known.reset();
            known.bind(1, name);
            if (known.step())
                continue;
            result.append(name);
            // A schema calling hundreds of unknown functions is not a device store.
            if (result.size() >= 64)
                return result;
        }
    }
    return result;
}

bool QNSqliteDatabase::registerTriggerStandIns()
{
    // The list is complete before the first registration. A failure stops the loop, but functions
    // already registered remain on this connection.
    for (const QString& name : triggerFunctions())
        if (!registerNoOpFunction(name, -1))
            return false;
    return true;
}

bool QNSqliteDatabase::vacuum()
{
    if (!db_)
        return false;
    sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 1);
    const bool ok = exec(QStringLiteral("VACUUM"));
    // Restored whether or not VACUUM succeeded. VACUUM fails inside an open transaction, so commit
    // first.
    sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 0);
    return ok;
}

bool QNSqliteDatabase::begin()
{
    // Takes the write lock at once, so a busy database fails here rather than midway through the
    // edits. Transactions do not nest; a second begin fails.
    return exec(QStringLiteral("BEGIN IMMEDIATE"));
}

bool QNSqliteDatabase::commit()
{
    // A failed commit, for example on a busy database, can leave the transaction open; rollback()
    // ends it.
    return exec(QStringLiteral("COMMIT"));
}

void QNSqliteDatabase::rollback()
{
    // Never held back by the cancel flag: a stopped edit must be undone.
    if (db_ && !sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

qint64 QNSqliteDatabase::changes() const
{
    // Counts rows changed directly by the latest INSERT, UPDATE or DELETE, without those changed
    // by triggers.
    return db_ ? sqlite3_changes64(db_) : 0;
}

qint64 QNSqliteDatabase::lastInsertRowId() const
{
    return db_ ? sqlite3_last_insert_rowid(db_) : 0;
}

QString QNSqliteDatabase::lastError() const
{
    // Describes the latest SQLite call on this connection, so read it before making another.
    return db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("not open");
}
