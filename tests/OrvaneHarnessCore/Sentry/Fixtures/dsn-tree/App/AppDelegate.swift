// The secret key after the colon is the old form; it names the same DSN.
SentrySDK.start { $0.dsn = "https://0123456789abcdef0123456789abcdef:ffffffffffffffffffffffffffffffff@o4504.ingest.sentry.io/101" }
