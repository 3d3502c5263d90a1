// The first DSN again, with its key in capitals: still one match.
NSString *dsn = @"https://0123456789ABCDEF0123456789ABCDEF@o4504.ingest.sentry.io/101";
