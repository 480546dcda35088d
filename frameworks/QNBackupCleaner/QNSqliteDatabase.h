#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

// A device database opened as untrusted input: no ATTACH, no extensions,
// trusted_schema off (views and triggers call only innocuous functions),
// defensive mode on, and SQL only through prepared statements with bound
// parameters. Every statement runs under a progress handler: it fails once
// the cancel flag is set, the interrupt check answers true, or its work passes
// the budget, so a view over an endless query cannot hold a search, a scan or
// a restore for ever. Not thread-safe: one connection per worker.
class QNSqliteDatabase {
public:
    enum class Mode { ReadOnly, ReadWrite };

    class Statement {
    public:
        Statement() = default;
        Statement(Statement&& other) noexcept;
        Statement& operator=(Statement&& other) noexcept;
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;
        ~Statement();

        bool isValid() const { return stmt_ != nullptr; }

        // Parameters are numbered from 1, as in SQL ("?1").
        Statement& bind(int index, qint64 value);
        Statement& bind(int index, const QString& value);  // a null QString binds NULL
        Statement& bind(int index, const QByteArray& value);
        Statement& bindNull(int index);
        Statement& bindReal(int index, double value);

        // True while a row is ready; false at the end or on an error (see failed()).
        bool step();
        // Runs to the end; true when the statement finished without an error.
        bool run();
        bool failed() const { return failed_; }
        void reset();

        int columnCount() const;
        bool isNull(int column) const;
        qint64 int64(int column) const;
        double real(int column) const;
        QString text(int column) const;
        // The text only when it is valid UTF-8 (names and paths: a decoded
        // stand-in could name something else); nullopt otherwise, and for NULL.
        std::optional<QString> exactText(int column) const;
        QByteArray blob(int column) const;
        QVariant value(int column) const;

        struct Guard;

    private:
        friend class QNSqliteDatabase;
        Statement(sqlite3_stmt* stmt, std::shared_ptr<Guard> guard) : stmt_(stmt), guard_(std::move(guard)) {}
        sqlite3_stmt* stmt_ = nullptr;
        bool failed_ = false;
        std::shared_ptr<Guard> guard_;
        qint64 spent_ = 0;  // work since the statement began
    };

    QNSqliteDatabase() = default;
    ~QNSqliteDatabase();
    QNSqliteDatabase(const QNSqliteDatabase&) = delete;
    QNSqliteDatabase& operator=(const QNSqliteDatabase&) = delete;

    // Opens an existing file (never creates one). A -wal beside it is read.
    // Its statements end early once `cancel` (may be null) is set.
    bool open(const QString& path, Mode mode, const std::atomic<bool>* cancel = nullptr);
    // Creates or opens a file for writing with the same guards (fixtures, tools).
    bool create(const QString& path);
    void close();
    bool isOpen() const { return db_ != nullptr; }

    // Also ends statements early when it answers true; asked now and then
    // (every hundred thousand steps or so), on the thread that runs them.
    void setInterruptCheck(std::function<bool()> check);
    // True when the last statement ended because of the cancel flag, the
    // interrupt check or the work budget.
    bool wasInterrupted() const;
    // Virtual-machine steps one statement may take, for connections opened
    // from now on (tests lower it to see a runaway query end soon).
    static void setDefaultWorkBudget(qint64 steps);
    static qint64 defaultWorkBudget();

    // An invalid statement when the SQL does not compile (e.g. a missing table).
    Statement prepare(const QString& sql);
    // Runs SQL without parameters (schema, pragmas, transactions); true on success.
    bool exec(const QString& sql);

    bool tableExists(const QString& table);
    bool columnExists(const QString& table, const QString& column);

    // A do-nothing function of that name and arity, for triggers that call
    // functions only the device has. Answers NULL.
    bool registerNoOpFunction(const QString& name, int argumentCount);
    // Names of the functions this database's triggers call that SQLite does
    // not provide (a device's triggers call functions only the device has).
    QStringList triggerFunctions();
    // A do-nothing stand-in, of any arity, for each of triggerFunctions().
    bool registerTriggerStandIns();

    // VACUUM, which needs its own attached work database: the attach limit
    // is lifted for that statement alone (it runs no trigger or view).
    bool vacuum();

    bool begin();     // BEGIN IMMEDIATE
    bool commit();
    void rollback();

    qint64 changes() const;
    qint64 lastInsertRowId() const;
    QString lastError() const;

private:
    bool openWithFlags(const QString& path, int flags, const std::atomic<bool>* cancel);
    sqlite3* db_ = nullptr;
    std::shared_ptr<Statement::Guard> guard_;
};
